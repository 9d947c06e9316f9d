/*
 * Draws the editor of one favourite and stores the answer in the settings. The form and the icon
 * tabs change one PlaceEditState, and the preview reads it, so a choice made in one frame shows in
 * the next. The list of favourites stays as it is until place_edit_save has checked the name and
 * the folder. While a file picker is open it is handled in place of the form, and the file it
 * returns goes through place_icon_file_chosen back into the state.
 */
#include "app/sidebar/place_edit_dialog.hpp"

#include <imgui.h>

#include <cmath>

#include "app/app.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/settings/settings_window.hpp"
#include "app/sidebar/icon_grids.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

Rgba label_colour() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba hint_colour() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba tile_fill() { return preset_tint(pair(rgb(0xF5F7FB), rgb(0x1C1E24)), theme_preset(), theme_dark()); }
// A corner radius scaled by the theme's rounding, then rounded and held between 0 and 255: 14 at a
// factor of 0.5 gives 7, 12 at 0.3 gives 3.6 and so 4.
float r_of(float n) { return std::clamp(std::round(n * theme_rounding()), 0.0f, 255.0f); }

std::string trimmed(const std::string& s) { return std::string(trim_unicode_space(s)); }

// A folder on a server is taken when its address reads: the server may not
// be connected, and a favourite must not connect to it just to be saved.
bool folder_opens(const AppPanes& app, const std::string& folder) {
    // The kind decides who answers: a disk image on a server and a remote location pass when their
    // address could be parsed, and neither reaches the provider.
    const ClassifiedPlace place = classify_place(folder);
    if (place.kind == LocationKind::FtpDiskImage) return place.server_image.has_value();
    if (place.kind == LocationKind::Remote) return place.remote.has_value();
    // check_folder reports what is wrong, so an empty answer means the folder opens. Without a
    // provider the folder is refused.
    const auto& provider = app.services.provider;
    return provider && !provider->check_folder(folder);
}

// The desktop's own icon folders stand where the system's icon libraries live.
bool under_icon_folders(const std::string& path) {
    // One matching base folder is enough. The callers use the answer to tell which of the two icon
    // tabs a library belongs to.
    for (const std::string& base : icon_base_dirs())
        if (path_starts_with(path, base)) return true;
    return false;
}

// The picture a favourite would wear: its custom icon when it loads, else the glyph.
void paint_choice(App& app, const PlaceEditState& s, ImDrawList* dl, ImVec2 min, ImVec2 max) {
    // A custom icon without a texture falls through to the glyph, so the preview is not left
    // blank.
    if (s.custom_icon) {
        if (ImTextureID t = folder_icon_texture(app.folder_icons, *s.custom_icon, trimmed(s.folder), 64)) {
            dl->AddImage(t, min, max);
            return;
        }
    }
    // A favourite without a colour of its own gets a neutral tone that follows the light or dark
    // theme; a chosen colour is painted opaque in both.
    const Rgba c = s.color ? Rgba{s.color->r, s.color->g, s.color->b, 255} : pair(rgb(0x64748B), rgb(0x96A4B8));
    icon_paint(dl, min, max, static_cast<IconKind>(s.icon), c);
}

void preview_row(App& app, const PlaceEditState& s) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Dummy reserves the tile in the layout, since draw list calls do not move the cursor. The
    // picture sits 12 points inside it, which leaves 32 of the 56 points.
    ImGui::Dummy(ImVec2(56, 56));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + 56, p.y + 56), to_imu32(tile_fill()), r_of(14));
    paint_choice(app, s, dl, ImVec2(p.x + 12, p.y + 12), ImVec2(p.x + 44, p.y + 44));
    ImGui::SameLine(0, 6);
    ImGui::BeginGroup();
    label(s.name, FontFamily::Semibold, 18, pair(rgb(0x212737), rgb(0xE2E6EE)));
    space_y(2);
    label(s.custom_icon ? icon_location_label(*s.custom_icon) : std::string(tr("Default icon")),
          FontFamily::Proportional, 13, hint_colour());
    ImGui::EndGroup();
}

// True when Enter is pressed, not on each edit; the text itself is edited in place.
bool text_field(const char* id, std::string& text, float size) {
    FontScope font(FontFamily::Proportional, size);
    ImGui::SetNextItemWidth(-1);
    return text_edit(id, text, TextEditOptions{.flags = ImGuiInputTextFlags_EnterReturnsTrue});
}

// The content of the open tab. A custom icon wins over glyph and colour wherever the choice is
// painted, so the standard tab has to clear it for its own choices to show.
void picker(App& app, PlaceEditState& s) {
    switch (s.tab) {
        case PlaceIconTab::Standard:
            if (icon_library_grid(s.icon, s.color, !s.custom_icon)) s.custom_icon.reset();
            space_y(10);
            label(tr("Icon color"), FontFamily::Proportional, 13, label_colour());
            // A colour is visible on the glyph only, so a new one also drops the custom icon.
            if (colour_row(s.color)) s.custom_icon.reset();
            break;
        case PlaceIconTab::ThemeIcons: {
            // This general caption stays when the listed folder is none of the theme libraries.
            std::string shown(tr("Library"));
            for (const auto& library : theme_icon_libraries())
                if (library.folder == s.library.file) shown = icon_library_label(library);
            ImGui::SetNextItemWidth(260);
            if (ImGui::BeginCombo("##icon-lib", shown.c_str())) {
                icon_library_list(s.library);
                ImGui::EndCombo();
            }
            ImGui::SameLine();
            // "shell" is a reserved value of custom_icon, not a path. The custom file tab tests
            // for it, so that it is not shown there as a chosen file.
            const Response r =
                chip_button(tr("The folder’s own icon"), s.custom_icon == std::optional<std::string>("shell"));
            hover_text(r, tr("The icon the file manager shows"));
            if (r.clicked) s.custom_icon = "shell";
            space_y(8);
            // The grid loads a limited number of textures per frame and returns true while some
            // are left; the repaint brings the next frame that goes on loading.
            if (icon_file_index_grid(s.library, s.custom_icon, app.folder_icons)) app.repaint.request();
            break;
        }
        case PlaceIconTab::CustomFile: {
            if (action_button(tr("Choose file…"), false).clicked)
                s.icon_picker = std::make_shared<PickerWindow>(PickerWindow::pick_file(PickFileKind::Icon, false));
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            label(tr("ico, png, jpg, svg, bmp, gif, webp, as well as exe and dll"), FontFamily::Proportional, 12.5f,
                  hint_colour());
            space_y(8);
            // Both icon tabs share s.library, so a theme folder left there by the other tab is not
            // listed here as the user's file.
            if (is_icon_resource_file(s.library.file) && !under_icon_folders(s.library.file)) {
                label(trf("Icons from {}", to_valid_utf8(s.library.file)), FontFamily::Proportional, 12.5f,
                      label_colour());
                if (icon_file_index_grid(s.library, s.custom_icon, app.folder_icons)) app.repaint.request();
            } else if (s.custom_icon && *s.custom_icon != "shell") {
                const ImVec2 p = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(64, 64));
                ImDrawList* dl = ImGui::GetWindowDrawList();
                if (ImTextureID t = folder_icon_texture(app.folder_icons, *s.custom_icon, trimmed(s.folder), 64)) {
                    dl->AddImage(t, p, ImVec2(p.x + 64, p.y + 64));
                } else {
                    // The mark is centred in the 64-point square by halving what the text leaves
                    // free: a text 16 wide starts 24 points in.
                    const ImVec2 ts = text_size(FontFamily::Semibold, 28, "?");
                    draw_text(dl, ImVec2(p.x + (64 - ts.x) * 0.5f, p.y + (64 - ts.y) * 0.5f), FontFamily::Semibold, 28,
                              rgb(0xF05A5A), "?");
                }
                ImGui::SameLine();
                label(*s.custom_icon, FontFamily::Proportional, 12.5f, label_colour());
            } else {
                label(tr("No file selected"), FontFamily::Proportional, 13, hint_colour());
            }
            break;
        }
    }
}

}  // namespace

void place_icon_file_chosen(PlaceEditState& s, const std::string& path) {
    // Other files are not counted at all; their 0 leads to the branch that takes the whole path as
    // the icon.
    const std::size_t count = is_icon_resource_file(path) ? icon_file_count(path) : 0;
    if (count < 2) {
        s.custom_icon = path;
        return;
    }
    // The count is handed on, so the grid need not count the file again; a previous library's page
    // is dropped with it.
    s.library = IconFileGrid{path, count, 0};
    // The same "{file},{index}" form that a click in the grid stores. Indices start at 0.
    s.custom_icon = path + ",0";
}

// Both checks come before the first change to the list, so a refused answer leaves the settings
// untouched. An empty result means stored.
std::optional<std::string> place_edit_save(App& app, PlaceEditState& s) {
    const std::string name = trimmed(s.name);
    if (name.empty()) return std::string(tr("Enter a name"));
    const std::string folder = trimmed(s.folder);
    // Every form of location is asked the one way the program opens it: a
    // relative text, "~" or a missing share is no folder either.
    if (!folder.empty() && !folder_opens(app, folder)) return std::string(tr("No such folder"));
    // The glyph and the colour are stored beside a custom icon, and so remain there if that icon
    // does not load.
    Place place{name, folder, s.custom_icon, s.color, s.icon};
    auto& places = app.settings.places;
    // An index past the end of the list is treated like a new favourite and appended, so the entry
    // is not lost when the list has become shorter.
    if (s.index && *s.index < places.size())
        places[*s.index] = std::move(place);
    else
        places.push_back(std::move(place));
    save_settings_or_toast(app);
    return std::nullopt;
}

DialogEnding place_edit_frame(App& app, PlaceEditDialog& dialog, const DialogKeys& keys) {
    PlaceEditState& s = dialog.state;
    if (s.icon_picker) {
        // The picker stands in for the editor until it closes; Esc ends the
        // picker, not the editor.
        const std::optional<PickerOutcome> picked = keys.close_request ? PickerOutcome{} : s.icon_picker->draw();
        // An outcome without a path is a cancelled picker: it closes and the state keeps its icon.
        if (picked) {
            s.icon_picker.reset();
            if (picked->path) place_icon_file_chosen(s, *picked->path);
        }
        // Returning here keeps the close request that ended the picker from cancelling the editor
        // too. The form is back in the next frame.
        return DialogEnding::Keep;
    }
    // The widgets below only set these flags; they are acted on once the frame is drawn to its
    // end.
    bool save = false, cancel = keys.close_request;
    DialogFrame frame{"place-edit", 620, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        label(tr("Edit favorite"), FontFamily::Semibold, 18, pair(rgb(0x212737), rgb(0xE2E6EE)));
        space_y(10);
        preview_row(app, s);
        space_y(12);
        label(trc("connect_dialog", "Name"), FontFamily::Proportional, 13, label_colour());
        // The focus is asked for once, otherwise the name field would take it back each frame. The
        // call applies to the next widget and so must stand right before that field.
        if (s.focus_name) {
            s.focus_name = false;
            ImGui::SetKeyboardFocusHere();
        }
        if (text_field("##place-name", s.name, 15)) save = true;
        label(tr("Folder (empty — “This PC”)"), FontFamily::Proportional, 13, label_colour());
        if (text_field("##place-folder", s.folder, 14)) save = true;
        space_y(10);
        const std::pair<PlaceIconTab, std::string_view> tabs[] = {{PlaceIconTab::Standard, tr("Standard")},
                                                                  {PlaceIconTab::ThemeIcons, tr("Theme icons")},
                                                                  {PlaceIconTab::CustomFile, tr("Custom file")}};
        for (std::size_t i = 0; i < 3; ++i) {
            if (i > 0) ImGui::SameLine();
            // A click on the open tab does nothing, so the library keeps its page.
            if (chip_button(tabs[i].second, s.tab == tabs[i].first).clicked && s.tab != tabs[i].first) {
                s.tab = tabs[i].first;
                // The theme tab browses the desktop's libraries only.
                if (s.tab == PlaceIconTab::ThemeIcons && !under_icon_folders(s.library.file))
                    s.library = IconFileGrid{default_icon_library(), std::nullopt, 0};
            }
        }
        space_y(8);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(tile_fill()));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, r_of(12));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
        // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set.
        ImGui::BeginChild("place-picker", ImVec2(0, 250), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        picker(app, s);
        // EndChild is due whatever BeginChild returned, and the two style variables and the colour
        // pushed above are popped after it.
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        // Saving happens after the drawing, so this is the refusal of an earlier frame. It stays
        // until the next attempt to save replaces it.
        if (s.error) {
            space_y(4);
            label(*s.error, FontFamily::Proportional, 13, rgb(0xF05A5A));
        }
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("Save"), true).clicked) save = true;
            });
            row.add([&] {
                if (action_button(tr("Cancel"), false).clicked) cancel = true;
            });
        });
    });
    bool done = cancel;
    // Saving has the last word when both flags are set in one frame: a refused answer then keeps
    // the dialog open.
    if (save) {
        s.error = place_edit_save(app, s);
        done = !s.error;
    }
    if (!done) return DialogEnding::Keep;
    // Reached after saving and after cancelling alike, so an editor opened from the settings leads
    // back there both ways.
    if (s.from_settings) open_settings_dialog(app, SettingsSection::Favorites);
    return DialogEnding::Close;
}

}  // namespace varnwick
