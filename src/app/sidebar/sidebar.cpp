/*
 * Draws the sidebar, which holds the favourites, the row that adds one and, if switched on, the
 * drives. sidebar_panel opens the window and gathers the values of the frame in a SidebarFrame,
 * which the row functions share. Clicks on places are queued as navigation commands, while adding
 * or moving a favourite is left in the frame's action and carried out after the window has ended.
 * A drag lives in app.sidebar_drag, since it lasts over many frames. Drive facts are read from a
 * cache, and only the hovered drive is probed, at most once a second.
 */
#include "app/sidebar/sidebar.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/fonts.hpp"
#include "app/icons/file_glyphs.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/menus/sidebar_menus.hpp"
#include "app/sidebar/favorite_icons.hpp"
#include "app/sidebar/sidebar_row.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"

namespace varnwick {
namespace {

Rgba separator_colour() { return preset_tint(pair(rgb(0xE8ECF3), rgb(0x343841)), theme_preset(), theme_dark()); }
Rgba panel_colour() { return preset_tint(pair(rgb(0xFFFFFF), rgb(0x22252B)), theme_preset(), theme_dark()); }

bool is_device(const std::string& root) { return place_classes(root).where == PlaceClass::MtpDevice; }

// Folders compare as paths, component by component; a server location by
// its own rules.
bool same_folder(const std::string& a, const std::string& b) {
    // An empty path is a place of its own: it equals another empty one and nothing else, and is
    // settled before paths are compared.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return paths_equal(a, b);
}

// What one call of sidebar_panel hands to its row functions. It holds references and is built anew
// each frame, so it must not be kept.
struct SidebarFrame {
    App& app;
    WindowControl& window;
    bool labels;
    float row_width;
    std::string current;
    // At most one request per frame; a later one replaces an earlier one.
    std::optional<FavoriteRequest> action;
};

void favourite_rows(SidebarFrame& f) {
    App& app = f.app;
    const auto& places = app.settings.places;
    // The row rectangles in list order. The drop position needs them complete, so the drag is
    // handled after the loop.
    std::vector<ImRect> rects;
    rects.reserve(places.size());
    const ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& place = places[i];
        // The dragged row is marked like the current folder, so more than one row can look
        // selected during a drag.
        const bool selected =
            same_folder(place.path, f.current) || (app.sidebar_drag.active && app.sidebar_drag.index == i);
        const RowIcon icon = favorite_row_icon(app.folder_icons, place);
        const auto label = f.labels ? std::optional<std::string>(place.name) : std::nullopt;
        // Favourites take ids from 1 up and drives from 10000 up in the same window, so the two
        // ranges stay apart for up to 9999 favourites.
        const SidebarRowResponse r =
            sidebar_row(ImGui::GetID(reinterpret_cast<const void*>(i + 1)), icon, selected, label, f.row_width);
        rects.push_back(r.rect);
        // The drag is stored by index, not by reference, as it has to outlive this frame.
        if (r.drag_started && !app.sidebar_drag.active) app.sidebar_drag = SidebarDrag{true, i};
        // The name is shown here only when the row has no label. It goes through "%s" so that a
        // percent sign in it is not read as a format.
        if (!f.labels && !app.sidebar_drag.active && r.hovered)
            ImGui::SetTooltip("%s", trf("{}\nDrag to reorder", place.name).c_str());
        // The command is queued rather than run, so the rows still to come are drawn for the same
        // location. Clicks are ignored during a drag.
        if (r.clicked && !app.sidebar_drag.active)
            app.pending_commands.push_back(Command::with_path(CommandId::Navigate, place.path));
        if (r.right_clicked) sidebar_menu_open(app, SidebarFavoriteClick{i, places.size(), place.path});
    }

    if (!app.sidebar_drag.active) return;
    const std::size_t dragged = app.sidebar_drag.index;
    // The list may have become shorter since the drag began; the index is checked before it is
    // used below.
    if (dragged >= places.size()) {
        app.sidebar_drag = {};
        return;
    }
    const std::optional<float> pointer_y =
        ImGui::IsMousePosValid() ? std::optional<float>(io.MousePos.y) : std::nullopt;
    const std::size_t slot = favorite_drop_slot(rects, pointer_y, dragged);
    // A slot is a gap between rows, counted with the dragged row still in place. For row 2, gap 2
    // lies right above it and gap 3 right below it, and neither changes the order.
    const bool moves = slot != dragged && slot != dragged + 1;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (moves && !rects.empty()) {
            const float left = rects.front().Min.x - 2.0f, right = rects.front().Min.x + f.row_width + 2.0f;
            // The line runs 3 points above the row that would follow or, for the gap after the
            // last row, 3 points below that one.
            const float y = slot < rects.size() ? rects[slot].Min.y - 3.0f : rects.back().Max.y + 3.0f;
            // The line sticks out 2 points on both sides of the rows, where the clip rectangle of
            // the child window could cut it.
            ImGui::GetWindowDrawList()->PushClipRectFullScreen();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(left, y), ImVec2(right, y), to_imu32(accent()), 3.0f);
            ImGui::GetWindowDrawList()->PopClipRect();
        }
        if (ImGui::IsMousePosValid()) {
            const Place& place = places[dragged];
            // The foreground list is drawn over the windows, so the card can follow the pointer
            // out of the sidebar.
            ImDrawList* dl = ImGui::GetForegroundDrawList();
            const ImVec2 min(io.MousePos.x + 14.0f, io.MousePos.y - 16.0f);
            // 46 is the 34 points before the text and 12 after it: a name 80 wide makes a card of
            // 126.
            const float w = text_size(FontFamily::Proportional, 13.5f, place.name).x + 46.0f;
            const ImVec2 max(min.x + w, min.y + 32.0f);
            const float r = std::clamp(std::round(8.0f * theme_rounding()), 0.0f, 255.0f);
            dl->AddRectFilled(min, max, to_imu32(panel_colour()), r);
            dl->AddRect(min, max, to_imu32(accent()), r, 0, 1.0f);
            RowIcon icon = favorite_row_icon(app.folder_icons, place);
            // Only a glyph without a colour of its own takes the accent; a coloured glyph or a
            // picture looks as it does in its row.
            if (auto* g = std::get_if<RowGlyph>(&icon); g && !g->colour) g->colour = accent();
            row_icon_paint(dl, ImVec2(min.x + 9.0f, min.y + 7.0f), ImVec2(min.x + 27.0f, min.y + 25.0f), icon,
                           accent());
            const float th = text_size(FontFamily::Proportional, 13.5f, place.name).y;
            draw_text(dl, ImVec2(min.x + 34.0f, min.y + (32.0f - th) * 0.5f), FontFamily::Proportional, 13.5f,
                      pair(rgb(0x212737), rgb(0xE2E6EE)), place.name);
        }
    } else {
        // The button is up, so the drag ends here. With three rows, dropping the first below the
        // last asks for a move from 0 to 3.
        if (moves) f.action = FavoriteRequest{FavoriteRequest::Kind::MoveTo, dragged, slot, {}};
        app.sidebar_drag = {};
    }
}

void add_row(SidebarFrame& f) {
    const auto label = f.labels ? std::optional<std::string>(tr("Add to favorites")) : std::nullopt;
    const SidebarRowResponse r =
        sidebar_row(ImGui::GetID("add"), RowGlyph{IconKind::Plus, {}}, false, label, f.row_width);
    if (!f.labels && r.hovered) ImGui::SetTooltip("%s", std::string(tr("Add current folder to favorites")).c_str());
    if (r.clicked) f.action = FavoriteRequest{FavoriteRequest::Kind::AddCurrentFolder, 0, 0, {}};
}

void drive_separator(float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 10.0f));
    // The half point centres the line on a whole row of points, which keeps it sharp: a top of
    // 20.3 gives 25.3, floored to 25, and the line at 25.5 covers 25 to 26.
    const float y = std::floor(p.y + 5.0f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 6.0f, y), ImVec2(p.x + width - 6.0f, y),
                                        to_imu32(separator_colour()), 1.0f);
}

void drive_rows(SidebarFrame& f) {
    App& app = f.app;
    drive_separator(f.labels ? f.row_width : kSidebarIconRow);
    // A copy, so the references into it hold even if the list in app changes during the loop.
    const std::vector<std::string> roots = app.drive_roots;
    std::optional<std::string> hovered;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::string& root = roots[i];
        const std::optional<DriveInfo> info = cached_drive_info(app, root);
        const bool device = is_device(root);
        // The cached type is preferred; the drive is asked for its type only while the cache has
        // nothing. Devices are recognised by their root alone.
        const DriveType type = device ? DriveType::Device : info ? info->type : drives_drive_type(root);
        const IconKind kind = type == DriveType::Device      ? IconKind::Phone
                              : type == DriveType::Removable ? IconKind::UsbStick
                                                             : IconKind::Drive;
        const bool ejectable = type == DriveType::Removable || type == DriveType::Optical;
        const std::string text = sidebar_drive_label(root, info);
        const bool selected = same_folder(root, f.current);
        const auto label = f.labels ? std::optional<std::string>(text) : std::nullopt;
        const SidebarRowResponse r = sidebar_row(ImGui::GetID(reinterpret_cast<const void*>(10000 + i)),
                                                 RowGlyph{kind, {}}, selected, label, f.row_width);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The test for a total above zero also guards the division.
        if (info && info->space_known && info->total > 0) {
            const double fraction =
                static_cast<double>(drive_used_bytes(info->total, info->free)) / static_cast<double>(info->total);
            const ImRect& b = r.rect;
            const ImVec2 min =
                f.labels ? ImVec2(b.Min.x + 40.0f, b.Max.y - 5.0f) : ImVec2(b.Min.x + 9.0f, b.Max.y - 4.5f);
            const ImVec2 max =
                f.labels ? ImVec2(b.Max.x - 10.0f, b.Max.y - 2.5f) : ImVec2(b.Max.x - 9.0f, b.Max.y - 2.0f);
            progress_bar_paint(dl, min, max, static_cast<float>(fraction), drive_usage_colour(fraction));
        }
        if (!f.labels && !device) {
            // Without labels, the short name in the corner tells drives with the same icon apart.
            // Colons at its end are cut, so "C:" becomes "C".
            std::string letter(path_file_name(root).value_or(location_name(root)));
            while (!letter.empty() && letter.back() == ':') letter.pop_back();
            const ImVec2 ts = text_size(FontFamily::Semibold, 10.0f, letter);
            // The text is aligned to the right and grows to the left, so a long mount name is
            // clipped at the row's edge.
            dl->PushClipRect(r.rect.Min, r.rect.Max, true);
            draw_text(dl, ImVec2(r.rect.Max.x - 5.0f - ts.x, r.rect.Max.y - 6.0f - ts.y), FontFamily::Semibold, 10.0f,
                      selected ? accent() : pair(rgb(0x586174), rgb(0xB2B9C6)), letter);
            dl->PopClipRect();
        }
        if (r.hovered) {
            ImGui::BeginTooltip();
            drive_info_popup(text, info);
            ImGui::EndTooltip();
            hovered = root;
        }
        if (r.clicked) app.pending_commands.push_back(Command::with_path(CommandId::Navigate, root));
        if (r.right_clicked) sidebar_menu_open(app, SidebarDriveClick{text, root, ejectable});
    }
    if (hovered) {
        const double now = f.window.now();
        const auto it = app.drive_probe_times.find(*hovered);
        // The first hover probes at once, later ones when a second has passed: after a probe at
        // 12.0, a frame at 12.8 does nothing and one at 13.1 probes again.
        if (it == app.drive_probe_times.end() || now - it->second >= 1.0) {
            probe_drive_info(app, *hovered);
            app.drive_probe_times[*hovered] = now;
        }
        // Keeps frames coming while the pointer rests on the row, so that the next probe falls due
        // and its result can show.
        f.window.repaint_after(0.25);
    }
}

}  // namespace

std::string drive_kind_text(DriveType type) {
    switch (type) {
        case DriveType::Removable:
            return std::string(tr("USB Drive"));
        case DriveType::Network:
            return std::string(tr("Network Drive"));
        case DriveType::Optical:
            return std::string(tr("Optical Drive"));
        case DriveType::RamDisk:
            return std::string(tr("RAM Disk"));
        case DriveType::Device:
            return std::string(tr("Device"));
        // These two leave the switch for the general text below. There is no default case, so a
        // compiler can warn when a new type is not handled.
        case DriveType::Fixed:
        case DriveType::Unknown:
            break;
    }
    return std::string(tr("Local Disk"));
}

// The best name known comes first: the volume label, then the cached kind, then the kind asked
// from the system. With the label "DATA", the root "/media/usb" reads "DATA (usb)". Devices show
// their name alone.
std::string sidebar_drive_label(const std::string& root, const std::optional<DriveInfo>& info) {
    if (is_device(root)) return location_name(root);
    // A mount point is named by its last component, the root by "/".
    const std::string name(path_file_name(root).value_or(location_name(root)));
    if (!info) return trf("{} ({})", drive_kind_text(drives_drive_type(root)), name);
    if (!info->label.empty()) return trf("{} ({})", info->label, name);
    return trf("{} ({})", drive_kind_text(info->type), name);
}

// The higher limit must be tested first, or 0.97 would stop at the orange of 0.85. A drive filled
// to 0.90 is orange, and one at 0.50 has the accent colour.
Rgba drive_usage_colour(double fraction) {
    if (fraction >= 0.95) return rgb(0xF05A5A);
    if (fraction >= 0.85) return rgb(0xFF9646);
    return accent();
}

// The gap above the first row whose middle lies below the pointer; rows must come from top to
// bottom. With rows at 0 to 30 and 34 to 64 the middles are 15 and 49, so a pointer at 40 gives 1
// and one at 50 gives 2. Without a pointer the answer is the dragged row's own gap, which moves
// nothing.
std::size_t favorite_drop_slot(const std::vector<ImRect>& rows, std::optional<float> pointer_y, std::size_t dragged) {
    if (!pointer_y) return dragged;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if ((rows[i].Min.y + rows[i].Max.y) * 0.5f > *pointer_y) return i;
    return rows.size();
}

float sidebar_panel(App& app, WindowControl& window, const ImRect& area) {
    const bool labels = app.settings.sidebar_labels;
    const float width = labels ? kSidebarWidthLabels : kSidebarWidthIcons;
    ImGui::SetNextWindowPos(area.Min);
    ImGui::SetNextWindowSize(ImVec2(width, area.GetHeight()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 14.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, labels ? 4.0f : 8.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(panel_colour()));
    // Position and size are set each frame, so they need not be saved, and a click must not raise
    // the panel over other windows.
    ImGui::Begin("sidebar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    // The separator line at the right edge, one physical pixel wide.
    const ImGuiIO& io = ImGui::GetIO();
    // A scale that is not set counts as 1, which keeps the division below from failing. At a scale
    // of 2 the line is 0.5 points thick.
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const float px = 1.0f / ppp;
    const ImVec2 inner_min = ImGui::GetWindowContentRegionMin(), inner_max = ImGui::GetWindowContentRegionMax();
    const ImVec2 wpos = ImGui::GetWindowPos();
    // Adding the 12 points of padding reaches the window's edge, and half the thickness is taken
    // back so that the line lies inside: an edge at 200 with a scale of 2 gives 199.75.
    const float x = wpos.x + inner_max.x + 12.0f - px * 0.5f;
    ImGui::GetWindowDrawList()->PushClipRectFullScreen();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, wpos.y + inner_min.y - 14.0f),
                                        ImVec2(x, wpos.y + inner_max.y + 14.0f), to_imu32(separator_colour()), px);
    ImGui::GetWindowDrawList()->PopClipRect();

    ImGui::BeginChild("sidebar-rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    // The width is measured inside the child window, so a scroll bar there is already taken off.
    SidebarFrame f{app, window, labels, ImGui::GetContentRegionAvail().x, active_tab(app).location, std::nullopt};
    favourite_rows(f);
    add_row(f);
    if (app.settings.show_drives) drive_rows(f);
    sidebar_menu_show(app);
    ImGui::EndChild();
    ImGui::End();
    ImGui::PopStyleVar();
    // This waits until the rows are done, because they hold references into the list of favourites
    // that a request may change.
    if (f.action) favorite_edit_open(app, *f.action, false);
    return width;
}

}  // namespace varnwick
