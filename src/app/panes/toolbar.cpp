/*
 * Draws the navigation buttons, the refresh button, an optional server menu and the path box of a
 * pane, and turns their use into commands. The box shows either breadcrumbs or a text field,
 * depending on whether the tab's `path_edit` holds a text. This code ends an edit by clearing that
 * value, but only asks for one through the `EditPath` command. Navigation is likewise queued in
 * `out`, so the tab's location stays the same during the whole pass.
 */
#include "app/panes/toolbar.hpp"

#include "app/connect/location_texts.hpp"

#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/panes/breadcrumb_layout.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/toolkit_text.hpp"

#include <algorithm>

namespace varnwick {
namespace {

constexpr float kCrumbFont = 14.5f;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view trim(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// A 34 × 34 toolbar button; senses clicks only while enabled.
bool toolbar_button(ImDrawList* dl, ImGuiID id, const ImRect& r, IconKind icon, bool enabled, std::string_view hover) {
    // A disabled button never reaches `interact` and keeps a default response, so it is drawn
    // without the hover fill.
    AreaResponse resp;
    if (enabled) resp = interact(id, r, Sense::Click);
    fill_rect(dl, r, enabled && resp.hovered ? pane_colors::hover_fill() : pane_colors::surface(), radius(8));
    stroke_rect(dl, r, pane_colors::divider(), radius(8), 1.0f);
    icon_paint(dl, ImVec2(r.Min.x + 8.0f, r.Min.y + 8.0f), ImVec2(r.Max.x - 8.0f, r.Max.y - 8.0f), icon,
               enabled ? pane_colors::muted() : pane_colors::disabled_glyph());
    area_hover_text(resp, hover);
    return resp.primary_clicked();
}

// Finds the listed server that a location lies on, or null for a local place or a server not in
// the list. The result points into `servers` and is valid only as long as that storage.
const RemoteServer* connected_ultimate(const Location& location, std::span<const RemoteServer> servers) {
    if (servers.empty()) return nullptr;
    const auto remote = parse_remote_location(location);
    if (!remote) return nullptr;
    for (const auto& s : servers) {
        if (s == remote->server) return &s;
    }
    return nullptr;
}

// `tab.path_edit` must hold a value on entry; it may be empty on return.
void path_field(const ImRect& box, Panel& tab, const PaneInputs& in, PaneOutput& out) {
    const ImRect field(box.Min.x + 12.0f, box.Min.y + 6.0f, box.Max.x - 12.0f, box.Max.y - 6.0f);
    FontScope font(FontFamily::Proportional, 14.5f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(pane_colors::strong_text()));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Centres the text vertically: the box is 36 high and the field 24, so a font size of 14.5
    // gives (24 - 14.5) / 2 = 4.75 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(0.0f, std::max(0.0f, (field.GetHeight() - ImGui::GetFontSize()) * 0.5f)));
    ImGui::SetCursorScreenPos(field.Min);
    ImGui::SetNextItemWidth(field.GetWidth());
    if (tab.path_edit_focus) {
        // Applies to the next widget, so it must come before the text field. The flag is cleared
        // at once; otherwise the field would take the focus back in every frame.
        ImGui::SetKeyboardFocusHere();
        tab.path_edit_focus = false;
    }
    ImGui::PushID(static_cast<int>(pane_id("path-edit", in.side)));
    TextEditOptions options;
    options.flags = ImGuiInputTextFlags_EnterReturnsTrue;
    const bool enter = text_edit("##path-edit", *tab.path_edit, options);
    // This and the next query refer to the last widget drawn, so nothing may be drawn between them
    // and the field.
    const bool left = ImGui::IsItemDeactivated();
    out.path_field_active = ImGui::IsItemActive();
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    // Tested first, because Enter can also deactivate the field in the same frame, and the typed
    // path would then be dropped as if the user had left.
    if (enter) {
        const std::string typed = std::move(*tab.path_edit);
        tab.path_edit.reset();
        out.commands.push_back(Command::with_path(CommandId::Navigate, path_field_target(tab.location, typed)));
    } else if (left) {
        tab.path_edit.reset();  // Escape or a click elsewhere: nothing is navigated
    }
}

// Shows the path as clickable parts. When not all of them fit, the leading ones give way to an
// ellipsis, so the current folder stays in view.
void breadcrumb(ImDrawList* dl, const ImRect& box, float c, const Panel& tab, const PaneInputs& in, PaneOutput& out) {
    const AreaResponse bg = interact(pane_id("crumb-box", in.side), box, Sense::Click, true);
    // A double click on the box's background starts editing; a single one does nothing.
    if (bg.primary_clicked() && bg.toolkit_double) out.commands.emplace_back(CommandId::EditPath);
    icon_paint(dl, ImVec2(box.Min.x + 10.0f, c - 10.0f), ImVec2(box.Min.x + 30.0f, c + 10.0f), IconKind::Pc,
               pane_colors::accent());

    // Kept between calls only to reuse their memory. Every call fills them afresh, since the panes
    // share them.
    thread_local std::vector<BreadcrumbSegment> segments;
    thread_local std::vector<float> widths;
    breadcrumb_segments(tab.location, segments);
    crumb_galleys(segments, widths);
    // The parts start 38 points inside the box and are clipped 34 before its right edge, which
    // leaves the width less 72; 74 keeps 2 points spare.
    const std::size_t first = breadcrumb_first_shown(widths, box.GetWidth() - 74.0f);

    dl->PushClipRect(ImVec2(box.Min.x + 4.0f, box.Min.y), ImVec2(box.Max.x - 34.0f, box.Max.y), true);
    float x = box.Min.x + 38.0f;
    if (first > 0) {
        text_left(dl, FontFamily::Proportional, kCrumbFont, x, c, pane_colors::faint(), "\xE2\x80\xA6");
        x += kCrumbEllipsis;
    }
    std::optional<Location> navigate;
    for (std::size_t i = first; i < segments.size(); ++i) {
        const float w = widths[i];
        const bool last = i + 1 == segments.size();
        const ImRect area(x - 4.0f, c - 13.0f, x + w + 4.0f, c + 13.0f);
        // The index is that of the full path, so a part keeps its id when the number of hidden
        // ones changes.
        const AreaResponse r = interact(pane_id("crumb", in.side, static_cast<int>(i)), area, Sense::Click);
        if (r.hovered) fill_rect(dl, area, pane_colors::hover_fill(), radius(6));
        const Rgba colour = last        ? pane_colors::strong_text()
                            : r.hovered ? pane_colors::accent()
                                        : pane_colors::muted();
        text_left(dl, FontFamily::Proportional, kCrumbFont, x, c, colour, segments[i].label);
        x += w;
        if (!last) {
            icon_paint(dl, ImVec2(x + 4.0f, c - 6.0f), ImVec2(x + 16.0f, c + 6.0f), IconKind::ChevronRight,
                       pane_colors::faint());
            // 4 points of gap, the 12-point chevron and 4 more.
            x += 20.0f;
            // The last part is the current location, so clicking it leads nowhere.
            if (r.primary_clicked()) navigate = segments[i].target;
        }
    }
    dl->PopClipRect();
    if (navigate) out.commands.push_back(Command::with_path(CommandId::Navigate, std::move(*navigate)));

    const ImRect edit(box.Max.x - 18.0f - 12.0f, c - 12.0f, box.Max.x - 18.0f + 12.0f, c + 12.0f);
    const AreaResponse e = interact(pane_id("crumb-edit", in.side), edit, Sense::Click);
    if (e.hovered) fill_rect(dl, edit, pane_colors::hover_fill(), radius(6));
    icon_paint(dl, ImVec2(edit.Min.x + 4.0f, edit.Min.y + 4.0f), ImVec2(edit.Max.x - 4.0f, edit.Max.y - 4.0f),
               IconKind::ChevronDown, pane_colors::muted());
    area_hover_text(e, tr("Enter path (Ctrl+L)"));
    if (e.primary_clicked()) out.commands.emplace_back(CommandId::EditPath);
}

}  // namespace

std::string breadcrumb_label(const Location& location) {
    // A root (drive, "/", server, share list) has no component of its own:
    // its parent is This PC, and its name stands for it.
    const auto parent = location_parent(location);
    if (!parent || parent->empty()) return location_name(location);
    // Trailing separators go first, so "/home/user/" gives "user" and not an empty name.
    std::string_view p = location;
    while (!p.empty() && is_separator(p.back())) p.remove_suffix(1);
    const auto cut = p.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? p : p.substr(cut + 1);
    // Happens only when the location consists of nothing but separators.
    if (last.empty()) return location_name(location);
    return std::string(last);
}

// Fills `out` with the path from This PC down to the location. An empty location yields This PC
// alone.
void breadcrumb_segments(const Location& location, std::vector<BreadcrumbSegment>& out) {
    out.clear();
    out.push_back({std::string(tr("This PC")), Location{}});
    // Remote locations bring their own labels and targets, so the walk through the parents is
    // skipped.
    if (auto remote = location_breadcrumbs(location)) {
        for (auto& crumb : *remote) out.push_back({std::move(crumb.label), std::move(crumb.target)});
        return;
    }
    if (location.empty()) return;
    const std::size_t first = out.size();
    Location cur = location;
    // Climbs from the location to its root, deepest part first. The bound and the check for a
    // parent equal to its child make sure that the loop ends.
    for (int guard = 0; guard < 4096; ++guard) {
        out.push_back({breadcrumb_label(cur), cur});
        auto parent = location_parent(cur);
        if (!parent || parent->empty() || *parent == cur) break;
        cur = std::move(*parent);
    }
    // Puts the root in front but leaves This PC, which lies before `first`, where it is: "user",
    // "home", "/" becomes This PC, "/", "home", "user".
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

// `widths[i]` belongs to `segments[i]`. Measured with the same font and size as the drawing, or
// the parts would not line up.
void crumb_galleys(const std::vector<BreadcrumbSegment>& segments, std::vector<float>& widths) {
    widths.clear();
    for (const auto& s : segments) widths.push_back(text_w(FontFamily::Proportional, kCrumbFont, s.label));
}

std::string location_display_text(const Location& location) {
    if (auto url = remote_display_url(location)) return *url;
    return location;
}

Location path_field_target(const Location& current, std::string_view typed) {
    const std::string_view t = trim(typed);
    // The shown text can be a URL that differs from the stored location. If it comes back
    // unchanged, the stored form is returned as it is.
    if (t == location_display_text(current)) return current;
    return Location(t);
}

void toolbar_show(const ImRect& region, Panel& tab, const PaneInputs& in, PaneOutput& out) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = region.Min.x;
    const float x1 = region.Max.x;
    const float c = region.Min.y + 61.0f;

    struct Nav {
        IconKind icon;
        bool enabled;
        CommandId command;
    };
    const Nav nav[3] = {
        {IconKind::ArrowLeft, !tab.back.empty(), CommandId::Back},
        {IconKind::ArrowRight, !tab.forward.empty(), CommandId::Forward},
        {IconKind::ArrowUp, location_parent(tab.location).has_value(), CommandId::GoUp},
    };
    for (int i = 0; i < 3; ++i) {
        // The buttons start at 10, 52 and 94 and are 34 wide, so the last ends at 128, ahead of
        // the divider at 138 and the box at 148.
        const float left = x0 + 10.0f + 42.0f * static_cast<float>(i);
        const ImRect r(left, c - 17.0f, left + 34.0f, c + 17.0f);
        if (toolbar_button(dl, pane_id("tool", in.side, i), r, nav[i].icon, nav[i].enabled, {})) {
            out.commands.emplace_back(nav[i].command);
        }
    }
    line(dl, ImVec2(x0 + 138.0f, c - 12.0f), ImVec2(x0 + 138.0f, c + 12.0f), pane_colors::divider());

    float refresh_right = x1 - 10.0f;
    if (const RemoteServer* server = connected_ultimate(tab.location, in.ultimate_servers)) {
        const ImRect menu(x1 - 76.0f, c - 17.0f, x1 - 10.0f, c + 17.0f);
        if (in.menus != nullptr && in.menus->ultimate_pane_menu) {
            if (auto action = in.menus->ultimate_pane_menu(menu, *server)) {
                UltimateEndpointKey key{server->host, server->user, server->port,
                                        static_cast<std::uint8_t>(server->protocol)};
                out.commands.push_back(Command::ultimate_pane_action(std::move(key), std::move(*action)));
            }
        }
        // The menu's 66 points and a gap of 8. The space is reserved even when no menu is there to
        // be drawn.
        refresh_right -= 74.0f;
    }
    const ImRect refresh(refresh_right - 34.0f, c - 17.0f, refresh_right, c + 17.0f);
    // Shares the name "tool" with the three buttons above, so its index 9 must stay clear of
    // theirs, 0 to 2.
    const bool refresh_clicked =
        toolbar_button(dl, pane_id("tool", in.side, 9), refresh, IconKind::Refresh, true, tr("Refresh (Ctrl+R)"));

    const ImRect box(x0 + 148.0f, c - 18.0f, refresh.Min.x - 8.0f, c + 18.0f);
    const bool editing = tab.path_edit.has_value();
    fill_rect(dl, box, pane_colors::surface(), radius(8));
    if (editing) {
        stroke_rect(dl, box, pane_colors::accent(), radius(8), 1.5f);
    } else {
        stroke_rect(dl, box, pane_colors::divider(), radius(8), 1.0f);
    }
    // Commands keep the order of the controls: Refresh comes before the box.
    if (refresh_clicked) out.commands.emplace_back(CommandId::Refresh);
    // In a pane 200 points wide without a server menu, the box would run from 148 to 148. The
    // buttons still work there, as their commands are already queued.
    if (box.GetWidth() <= 0.0f) return;
    if (editing) {
        path_field(box, tab, in, out);
    } else {
        breadcrumb(dl, box, c, tab, in, out);
    }
}

}  // namespace varnwick
