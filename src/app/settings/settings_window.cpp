/*
 * Draws the settings window one frame at a time and turns what the user changed into effects and a
 * save. A frame copies the settings, applies a recorded chord, lets the page edit the live
 * settings in place, settles the folder name and the file picker, then compares with the copy.
 * State that outlives a frame sits in the dialog record (search text, section, name edit, picker)
 * and in the widget memory (chord editor, place selection, control rectangles).
 * settings_take_recorded_chord runs ahead of the frame it feeds: it leaves the chord in
 * app.recorded_chord, and settings_dialog_frame takes it out.
 */
#include "app/settings/settings_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/app_session.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/settings/settings_pages.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/input_box.hpp"
#include "core/panel.hpp"
#include "core/shortcut_table.hpp"
#include "domain/media_path.hpp"
#include "infra/settings_file.hpp"
#include "platform/desktop_open.hpp"

namespace varnwick {
namespace {

ImGuiID editor_state_id() { return memory_id("hotkeys-edit"); }
ImGuiID place_selection_id() { return memory_id("settings-place-sel"); }
ImGuiID control_rect_id(std::string_view key) { return memory_id(key, memory_id("settings-control")); }

struct ControlRect {
    ImVec2 min, max;
    // Frame in which the rectangle was noted; settings_control_rect uses it to tell a control
    // still on screen from one that is gone.
    int frame = 0;
};

// Returns a copy, or a default state when none is stored. A change to it lasts only if it is
// written back, as settings_dialog_frame does near its end.
ShortcutEditorState editor_state() {
    const ShortcutEditorState* s = widget_memory().find<ShortcutEditorState>(editor_state_id());
    return s != nullptr ? *s : ShortcutEditorState{};
}

IconKind section_icon(SettingsSection s) {
    switch (s) {
        case SettingsSection::ViewAndFiles:
            return IconKind::Eye;
        case SettingsSection::Appearance:
            return IconKind::Image;
        case SettingsSection::Search:
            return IconKind::Search;
        case SettingsSection::Favorites:
            return IconKind::Star;
        case SettingsSection::Shortcuts:
            return IconKind::Keyboard;
    }
    return IconKind::None;
}

Rgba grey_text() { return pair(Rgba{88, 97, 116, 255}, Rgba{178, 185, 198, 255}); }
Rgba line_tint() { return preset_tint(pair(Rgba{232, 236, 243, 255}, Rgba{52, 56, 65, 255}), theme_preset(), theme_dark()); }

// Collected while the window is drawn and acted on afterwards, so that no button swaps the dialog
// or opens the picker in the middle of the layout. done_enabled goes the other way: it is set
// before the footer is drawn and read there.
struct FrameRequests {
    bool closing = false;
    bool done_enabled = true;
    bool exporting = false;
    bool importing = false;
};

// Writes the clicked section to d.section only. The frame has already chosen its page by then, so
// the new page appears in the next one.
void section_list(SettingsDialog& d, const std::vector<SettingsSection>& visible) {
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        ImGui::SetNextItemWidth(-1);
        input_box("settings-filter", d.search, tr("Search settings"), IconKind::Search, FontFamily::Proportional, 13.5f,
                  {});
        note_settings_control("search");
    }
    space_y(14);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    for (SettingsSection s : visible) {
        // Every row uses the same "section-row" name; the section's number on the id stack keeps
        // their ids apart.
        ImGui::PushID(static_cast<int>(s));
        const bool current = static_cast<int>(s) == d.section;
        Response r = sense_rect(ImGui::GetID("section-row"), ImVec2(width, 32), true);
        // Has to follow sense_rect directly, because the rectangle noted is that of the last item.
        // The key carries the enumerator's number, so reordering SettingsSection changes the keys.
        note_settings_control("section/" + std::to_string(static_cast<int>(s)));
        if (current)
            dl->AddRectFilled(r.min, r.max,
                              to_imu32(preset_surface_color(pair(Rgba{212, 226, 255, 255}, Rgba{36, 60, 104, 255}),
                                                            0.18f, 0.34f)),
                              round_radius(radius(5)));
        else if (r.hovered)
            dl->AddRectFilled(r.min, r.max,
                              to_imu32(preset_tint(pair(Rgba{234, 238, 244, 255}, Rgba{50, 54, 63, 255}),
                                                   theme_preset(), theme_dark())),
                              round_radius(radius(5)));
        const Rgba icon_colour = current ? preset_accent_colour() : pair(Rgba{100, 116, 139, 255}, Rgba{150, 164, 184, 255});
        // Rows are 32 high: the 16 unit icon runs from 8 to 24, and the title is centred on 16, so
        // a text 18 high starts at 7.
        icon_paint(dl, ImVec2(r.min.x + 8, r.min.y + 8), ImVec2(r.min.x + 24, r.min.y + 24), section_icon(s),
                   icon_colour);
        const std::string_view title = tr(settings_section_title(s));
        const ImVec2 ts = text_size(FontFamily::Proportional, 13.5f, title);
        draw_text(dl, ImVec2(r.min.x + 32, r.min.y + 16 - ts.y / 2), FontFamily::Proportional, 13.5f,
                  colors::primary_text(), title);
        if (r.clicked) d.section = static_cast<int>(s);
        ImGui::PopID();
    }
    if (visible.empty()) {
        space_y(8);
        label(tr("Nothing found"), FontFamily::Proportional, 13.0f, pair(rgb(0x969EAE), rgb(0x7E8696)));
    }
}

void breadcrumb(SettingsSection section) {
    label(tr("Settings"), FontFamily::Proportional, 13.5f, grey_text());
    ImGui::SameLine(0, 8);
    label("›", FontFamily::Proportional, 14.0f, grey_text());
    ImGui::SameLine(0, 8);
    label(tr(settings_section_title(section)), FontFamily::Semibold, 14.0f, colors::primary_text());
}

// The strip is 62 high and all in it is centred on 31: the icon runs from 23 to 39. Dummy reserves
// the space first, the buttons are then placed freely over it, and the cursor goes back to the
// saved position so that they do not change the layout. The row fills from the right, so Done,
// added first, is the rightmost.
void footer(App& app, FrameRequests& req, float width) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    icon_paint(dl, ImVec2(pos.x + 1, pos.y + 23), ImVec2(pos.x + 17, pos.y + 39), IconKind::Help, grey_text());
    const std::string_view saved = tr("Changes are applied and saved immediately");
    const ImVec2 ts = text_size(FontFamily::Proportional, 12.5f, saved);
    draw_text(dl, ImVec2(pos.x + 26, pos.y + 31 - ts.y / 2), FontFamily::Proportional, 12.5f, grey_text(), saved);
    ImGui::Dummy(ImVec2(width, 62));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    RightToLeftRow row(ImGui::GetID("settings-footer"), pos.x + width, pos.y + 31, 10);
    row.add([&] {
        ImGui::BeginDisabled(!req.done_enabled);
        ButtonLook look;
        look.text = tr("Done");
        look.fill = preset_accent_colour();
        look.text_color = button_text_color(look.fill, Rgba{255, 255, 255, 255});
        look.radius = radius(5);
        look.min_width = 76;
        if (app_button(look).clicked) req.closing = true;
        note_settings_control("done");
        ImGui::EndDisabled();
    });
    row.add([&] {
        // Export is blocked together with Done, since both take over the edited folder name.
        // Import stays available: a successful import replaces that edit anyway.
        ImGui::BeginDisabled(!req.done_enabled);
        Response r = action_button(tr("Export…"), false);
        hover_text(r, tr("Save settings to a file for another computer. Passwords stay in the keyring."));
        if (r.clicked) req.exporting = true;
        note_settings_control("export");
        ImGui::EndDisabled();
    });
    row.add([&] {
        Response r = action_button(tr("Import…"), false);
        hover_text(r, tr("Load settings from a file and keep the open tabs"));
        if (r.clicked) req.importing = true;
        note_settings_control("import");
    });
    row.add([&] {
        Response r = action_button(tr("Open settings file location"), false);
        // Noted before the early returns below, which leave only this lambda; otherwise the
        // button's place would be known only in the frame of a click.
        note_settings_control("open_location");
        if (!r.clicked) return;
        const std::optional<std::string> path = settings_file_path();
        if (!path) return;
        const std::string folder = std::filesystem::path(*path).parent_path().string();
        std::error_code ec;
        // With an error_code this does not throw when the folder cannot be made; what the user is
        // told comes from the attempt to open it.
        std::filesystem::create_directories(folder, ec);
        if (Status opened = platform::desktop_open(folder); !opened) show_toast(app.toast, word(opened.error().message), true);
    });
    ImGui::SetCursorScreenPos(after);
}

// Changes that take effect beyond the record, compared with the frame's
// snapshot; then the tabs take the view flags and the record is saved.
void apply_changes(App& app, const Settings& before) {
    Settings& s = app.settings;
    // Each effect is tied to its own part of the settings, so a slider dragged elsewhere neither
    // rebuilds the shortcuts nor refreshes the tabs in every frame.
    if (s.hotkeys != before.hotkeys) set_shortcut_table(build_shortcut_table(s.hotkeys));
    if (s.theme.font != before.theme.font)
        app.font_reload_waiting = true;  // the atlas is rebuilt between frames
    if (!(s.theme == before.theme)) apply_style(ImGui::GetCurrentContext(), s.theme);
    if (s.language != before.language) {
        // Goes first because the relabelling below asks for current_language(), which has to be
        // the new one by then. The tabs get their language before the refresh for the same reason.
        set_language(s.language);
        relabel_default_places(s.places, current_language());
        for (auto& pane : app.panes)
            for (Panel& tab : pane.tabs) tab.language = s.language;
        refresh_all_tabs(app);
    }
    // Most frames end here. The flag only asks for a save; settings_dialog_frame decides when the
    // file is written.
    if (s == before) return;
    apply_view_flags(app);
    app.settings_save_waiting = true;
}

}  // namespace

void note_settings_control(std::string_view key) {
    // Reads ImGui's last item, so the call belongs right after the control it names. Nothing
    // removes the entry when the control disappears; its frame number just grows old.
    widget_memory().set(control_rect_id(key),
                        ControlRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetFrameCount()});
}

std::optional<std::pair<ImVec2, ImVec2>> settings_control_rect(std::string_view key) {
    const ControlRect* r = widget_memory().find<ControlRect>(control_rect_id(key));
    // A rectangle noted in frame 10 is given out in frames 10 and 11; in frame 12, 10 + 1 < 12
    // holds and the control counts as not drawn. The one frame of grace lets a caller ask before
    // the window is drawn again.
    if (r == nullptr || r->frame + 1 < ImGui::GetFrameCount()) return std::nullopt;
    return std::make_pair(r->min, r->max);
}

void open_settings_dialog(App& app, SettingsSection section) {
    // The folder name is copied in so that it can be edited apart from the settings. The chord
    // editor is not part of this record: it lives in the widget memory, and settings_dialog_frame
    // resets it when the keyboard page is left or the window closes.
    app.dialog = SettingsDialog{std::string(), app.settings.duplicate_folder_name, static_cast<int>(section), {}, false};
}

void settings_take_recorded_chord(App& app, InputFrame& input) {
    if (!std::holds_alternative<SettingsDialog>(app.dialog) || !editor_state().recording()) return;
    // Releases pass: a key held before the recording began and let go
    // during it would otherwise stay down for the toolkit.
    auto strip = [](std::vector<InputEvent>& events) {
        // Presses, clipboard events and typed text go; every other event stays in the list in its
        // old order.
        std::erase_if(events, [](const InputEvent& e) {
            const auto* key = std::get_if<KeyEvent>(&e);
            return (key != nullptr && key->pressed) || std::holds_alternative<ClipboardEvent>(e) ||
                   std::holds_alternative<TextEvent>(e);
        });
    };
    // Events held for a later frame came in the same batch as the chord: the
    // text its key typed is among them and must not reach a field.
    std::optional<KeyChord> chord = take_recorded_chord(input);
    // The frame's own events are tried first, then the held ones, through a temporary frame
    // because take_recorded_chord works on an InputFrame. Both searches come before the stripping,
    // which would erase the very press they look for.
    if (!chord) chord = [&] {
        InputFrame held;
        held.events = input.later;
        return take_recorded_chord(held);
    }();
    strip(input.events);
    strip(input.later);
    // A chord still waiting for the window is not overwritten, so of two that arrive before it is
    // drawn the earlier one counts.
    if (chord && !app.recorded_chord) app.recorded_chord = chord;
}

DialogEnding settings_dialog_frame(App& app, SettingsDialog& d, const DialogKeys& keys, float screen_width,
                                   float screen_height) {
    WidgetMemory& memory = widget_memory();
    ShortcutEditorState editor = editor_state();
    bool close_request = keys.close_request;
    // Neither Escape nor the close button ends the window while a chord is
    // recorded: Escape ends the recording.
    if (editor.recording()) close_request = false;
    // The snapshot comes before the recorded chord is applied: the chord is
    // a change like any other, installed and saved in this frame.
    const Settings snapshot = app.settings;
    // The exchange empties the slot even when nothing is being recorded any more, so a late chord
    // is dropped here and cannot land in a later recording.
    if (std::optional<KeyChord> chord = std::exchange(app.recorded_chord, std::nullopt); chord && editor.recording()) {
        ShortcutTable table = build_shortcut_table(app.settings.hotkeys);
        record_shortcut_chord(editor, *chord, table);
        app.settings.hotkeys = shortcut_overrides(table);
    }
    FrameRequests req;
    req.closing = close_request;

    std::size_t place_selection = 0;
    if (const auto* sel = memory.find<std::size_t>(place_selection_id())) place_selection = *sel;
    const std::string query = settings_query(d.search);
    const std::vector<SettingsSection> visible =
        settings_search_keywords(query, current_language(), [](std::string_view q) {
            return shortcuts_page_matches_search(q, current_language());
        });
    // When the search hides the current section, the first one found takes its place: with section
    // 0 open and 3 and 4 found, 3 opens. When nothing is found, d.section stays, so the user is
    // back where they were once the search is cleared.
    if (!visible.empty() &&
        std::find(visible.begin(), visible.end(), static_cast<SettingsSection>(d.section)) == visible.end())
        d.section = static_cast<int>(visible.front());
    // The bounds are the first and last section numbers: a stored 7 would become 4. A section
    // added to the enum needs a higher upper bound here.
    const SettingsSection section = static_cast<SettingsSection>(std::clamp(d.section, 0, 4));
    const bool search_page_shown = section == SettingsSection::Search && !visible.empty();

    // The page holds references, so it edits the settings, the name copy and the two locals
    // directly; the locals reach the widget memory further down. Its query is a view into the
    // string above, which must outlive the page.
    SettingsPageContext page{app.settings, d.duplicate_folder_name, query, place_selection, editor};
    std::optional<PickerOutcome> picked;
    if (d.picker) {
        // The picker stands in for the window until it closes; Escape ends
        // the picker, not the window.
        req.closing = false;
        // The picker returns nothing while it stays open, so any outcome means it has ended. The
        // empty outcome made for Escape has no path and counts as cancelled.
        picked = keys.close_request ? PickerOutcome{} : d.picker->draw();
    } else {
        // A screen 800 wide gives 740, one 1200 wide the limit of 920. A screen 720 high gives
        // 560; at 480 the height stops at 340, and at 1000 it stops at 600.
        const float width = std::min(screen_width - 60, 920.0f);
        const float height = std::clamp(screen_height - 160, 340.0f, 600.0f);
        DialogFrame frame{"settings", width, 0, 16, true};
        frame.show(ImGui::GetCurrentContext(), [&] {
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(origin, ImVec2(origin.x + 232, origin.y + height),
                              to_imu32(preset_tint(pair(Rgba{247, 248, 250, 255}, Rgba{29, 31, 37, 255}),
                                                   theme_preset(), theme_dark())),
                              round_radius(radius(10)), ImDrawFlags_RoundCornersTopLeft);
            dl->AddLine(ImVec2(origin.x + 232, origin.y), ImVec2(origin.x + 232, origin.y + height),
                        to_imu32(line_tint()));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 18));
            ImGui::BeginChild("settings-sections", ImVec2(232, height), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
            section_list(d, visible);
            ImGui::EndChild();
            ImGui::PopStyleVar();
            ImGui::SameLine(0, 1);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(32, 20));
            ImGui::BeginChild("settings-main", ImVec2(width - 233, height), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground |
                                  ImGuiWindowFlags_NoScrollbar);
            // The child took its padding at BeginChild. Popping it right away keeps the wide
            // margins from what is opened inside it.
            ImGui::PopStyleVar();
            breadcrumb(section);
            space_y(8);
            if (!visible.empty()) {
                // ImGui keeps scroll positions by child id, so a name for each section gives each
                // page its own. Only this inner child scrolls; the breadcrumb above it stays put.
                const std::string scroll_id = "settings-content" + std::to_string(static_cast<int>(section));
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
                ImGui::PopStyleVar();
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
                ImGui::PushItemWidth(-8);
                settings_page(section, page);
                ImGui::PopItemWidth();
                ImGui::PopStyleVar();
                ImGui::EndChild();
            }
            ImGui::EndChild();
            const ImVec2 line = ImGui::GetCursorScreenPos();
            dl->AddLine(line, ImVec2(line.x + width, line.y), to_imu32(line_tint()));
            ImGui::Indent(28);
            // Has to come after settings_page, which sets name_invalid, and before the footer,
            // which reads the result.
            req.done_enabled = !page.name_invalid;
            footer(app, req, width - 56);
            ImGui::Unindent(28);
        });
    }

    // The duplicate folder name is edited on a copy and taken over only
    // when it is a valid name; Escape or the close button drop the edit.
    if (!close_request &&
        (req.closing || page.take_over_name || req.exporting || !search_page_shown) &&
        d.duplicate_folder_name != app.settings.duplicate_folder_name) {
        // A result from check_new_item_name means the name is refused. A refused name stays in the
        // field while the Search page is shown, so that it can be corrected; once another page is
        // shown, the edit goes back to the saved name.
        if (!check_new_item_name(d.duplicate_folder_name))
            app.settings.duplicate_folder_name = d.duplicate_folder_name;
        else if (!search_page_shown)
            d.duplicate_folder_name = app.settings.duplicate_folder_name;
    }

    if (req.exporting && !page.name_invalid) {
        // The picker is drawn from the next frame on. Its outcome carries just a path, so
        // picker_exports remembers what the path is for.
        d.picker = std::make_shared<PickerWindow>(PickerWindow::pick_file(PickFileKind::ExportSettings, true));
        d.picker_exports = true;
    } else if (req.importing) {
        d.picker = std::make_shared<PickerWindow>(PickerWindow::pick_file(PickFileKind::ImportSettings, false));
        d.picker_exports = false;
    }
    if (picked) {
        const bool exports = d.picker_exports;
        d.picker.reset();
        // An outcome without a path passes both branches and changes nothing.
        if (picked->path && exports) {
            export_settings_to(app, *picked->path);
        } else if (picked->path && import_settings_from(app, *picked->path)) {
            // The name copy, the editor's row numbers and the selected place belonged to the
            // settings before the import, so they start afresh. After a failed import they are
            // kept.
            d.duplicate_folder_name = app.settings.duplicate_folder_name;
            editor = ShortcutEditorState{};
            place_selection = 0;
        }
    }

    memory.set(place_selection_id(), place_selection);
    // Leaving the keyboard page ends a recording. Otherwise settings_take_recorded_chord, which
    // reads the stored state, would go on swallowing keys on other pages.
    if (req.closing || section != SettingsSection::Shortcuts) editor = ShortcutEditorState{};
    memory.set(editor_state_id(), editor);
    if (page.restore_default_favorites) app.settings.places = default_places(current_language());
    // Runs after the chord, the page, the import and the restored favorites, so that one
    // comparison with the snapshot covers them all.
    apply_changes(app, snapshot);
    // While a control is held the change goes on: the file is written once
    // it ends, not in every frame of a drag.
    if (app.settings_save_waiting && (req.closing || !ImGui::IsAnyItemActive())) {
        app.settings_save_waiting = false;
        save_settings_or_toast(app);
    }

    if (page.columns_request) {
        // The new dialog takes the slot that holds this window's state, so d must not be used
        // after the call.
        open_columns_dialog(app, *page.columns_request, true);
        return DialogEnding::Replaced;
    }
    if (page.place_action) {
        favorite_edit_open(app, *page.place_action, true);
        // An action may be done without a dialog of its own; the window gives way only when the
        // place dialog has really taken the slot.
        if (std::holds_alternative<PlaceEditDialog>(app.dialog)) return DialogEnding::Replaced;
    }
    if (req.closing) {
        memory.remove(editor_state_id());
        return DialogEnding::Close;
    }
    return DialogEnding::Keep;
}

}  // namespace varnwick
