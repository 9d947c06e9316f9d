// The keyboard page of the settings window. It owns no copy of the
// shortcuts: each frame it builds a table from the overrides, edits that
// table and writes the overrides back.
#include <imgui.h>

#include <string>

#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/settings/settings_pages.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/menu.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr Rgba kMessageRed{240, 90, 90, 255};

// What a row's controls ask for in one frame. There is room for one action, so a later assignment
// replaces an earlier one. shortcut_row and conflict_box fill it in, and apply_action carries it
// out once the row is drawn.
struct RowAction {
    enum Kind { None, Reset, Clear, Add, Replace, Remove, Reassign, CancelConflict } kind = None;
    // Position in the row's chord list; read for Replace and Remove only.
    std::size_t chord = 0;
};

// Active marks the place where a chord is being recorded, Changed a row whose chords differ from
// its defaults.
enum class ChipLook { Active, Changed, Plain };

// The chip is as wide as its text plus 9 on either side and 26 high, so a text 14 high starts 6
// below the top. The id "chip" is the same for all of them: the caller must have pushed an id of
// its own, as shortcut_row does with "add" or the chord's number.
Response shortcut_chip(std::string_view text, ChipLook look) {
    const ImVec2 ts = text_size(FontFamily::Semibold, 12.5f, text);
    Response r = sense_rect(ImGui::GetID("chip"), ImVec2(ts.x + 18, 26), true);
    const Rgba active_fill = preset_surface_color(pair(rgb(0xEAF2FF), rgb(0x1E3254)), 0.09f, 0.22f);
    Rgba fill, border, ink = colors::primary_text();
    float border_width = 1.0f;
    // The order of the tests is the order of precedence: a recording chip keeps its look under the
    // mouse, while hovering hides the colours of a changed one.
    if (look == ChipLook::Active) {
        fill = active_fill;
        border = ink = preset_accent_colour();
        border_width = 1.5f;
    } else if (r.hovered) {
        fill = active_fill;
        border = preset_accent_colour();
    } else if (look == ChipLook::Changed) {
        fill = pair(rgb(0xFFF8E6), rgb(0x40341C));
        border = pair(rgb(0xF0C878), rgb(0x826428));
    } else {
        fill = preset_tint(pair(rgb(0xF5F7FB), rgb(0x1C1E24)), theme_preset(), theme_dark());
        border = preset_tint(pair(rgb(0xC9CDD6), rgb(0x444A56)), theme_preset(), theme_dark());
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float corner = round_radius(radius(5));
    dl->AddRectFilled(r.min, r.max, to_imu32(fill), corner);
    dl->AddRect(r.min, r.max, to_imu32(border), corner, 0, border_width);
    draw_text(dl, ImVec2(r.min.x + 9, r.min.y + (26 - ts.y) / 2), FontFamily::Semibold, 12.5f, ink, text);
    return r;
}

// The row's controls, laid out from the right: reset, clear, add, then the
// chips in list order ending next to the add button.
RowAction shortcut_row(const ShortcutTable& table, std::size_t row, const ShortcutEditorState& editor,
                       std::string_view query) {
    RowAction action;
    const Shortcut& s = table.shortcuts[row];
    const std::vector<KeyChord>& chords = table.chords[row];
    // Whole lists are compared, so the same chords in another order count as changed too.
    const bool changed = chords != s.default_chords;
    const bool recording_here = editor.recording() && editor.recording_row == row;
    // The row's index in the table, not its place on screen, so its ids stay the same while a
    // search hides other rows.
    ImGui::PushID(static_cast<int>(row));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, 28));
    const std::string_view text = tr(s.label_key);
    const ImVec2 ts = text_size(FontFamily::Proportional, 13.5f, text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The query arrives in lower case, so only the label is folded. The mark covers the whole
    // label, and a row found through its chords alone gets none.
    if (!query.empty() && full_lower(text).find(query) != std::string::npos)
        dl->AddRectFilled(ImVec2(pos.x - 4, pos.y + 14 - ts.y / 2 - 1), ImVec2(pos.x + ts.x + 4, pos.y + 14 + ts.y / 2 + 1),
                          to_imu32(pair(rgb(0xFFE88C), rgb(0x5E501C))), round_radius(radius(4)));
    draw_text(dl, ImVec2(pos.x, pos.y + 14 - ts.y / 2), FontFamily::Proportional, 13.5f, colors::primary_text(), text);
    const ImVec2 after = ImGui::GetCursorScreenPos();

    RightToLeftRow controls(ImGui::GetID("controls"), pos.x + width, pos.y + 14, 6);
    if (changed) {
        controls.add([&] {
            if (icon_toggle_button(IconKind::Refresh, true, word(shortcut_reset_hint(table, row))).clicked)
                action.kind = RowAction::Reset;
            // The keys are built from settings_key and not from the translated label, so a script
            // finds the control in any language.
            note_settings_control("shortcut-reset/" + std::string(s.settings_key));
        });
    }
    if (!chords.empty()) {
        controls.add([&] {
            if (icon_toggle_button(IconKind::Close, true, tr("Remove all shortcuts of this command")).clicked)
                action.kind = RowAction::Clear;
            note_settings_control("shortcut-clear/" + std::string(s.settings_key));
        });
    }
    controls.add([&] {
        ImGui::PushID("add");
        // While a chord is recorded for this row, the chip stands in for the plus button, so a
        // second Add cannot be asked for here.
        if (recording_here && editor.mode == RecordingMode::Add) {
            shortcut_chip(tr("Press keys…"), ChipLook::Active);
        } else if (icon_toggle_button(IconKind::Plus, true, tr("Add shortcut")).clicked) {
            action.kind = RowAction::Add;
        }
        note_settings_control("shortcut-add/" + std::string(s.settings_key));
        ImGui::PopID();
    });
    // The row fills from the right, so the last chord is added first: with three chords k runs 2,
    // 1, 0 and they read 0, 1, 2 from the left. The test comes before the decrement, so an empty
    // list never enters the loop and the unsigned index does not wrap below zero inside it.
    for (std::size_t k = chords.size(); k-- > 0;) {
        controls.add([&] {
            ImGui::PushID(static_cast<int>(k));
            const bool replacing = recording_here && editor.mode == RecordingMode::Replace && editor.recording_chord == k;
            const std::string chip_text = replacing ? std::string(tr("Press keys…")) : chord_text(chords[k]);
            Response r = shortcut_chip(chip_text, replacing ? ChipLook::Active : changed ? ChipLook::Changed : ChipLook::Plain);
            // Noted before the popup below, whose items would otherwise be the last ones drawn.
            note_settings_control("shortcut-chip/" + std::string(s.settings_key) + "/" + std::to_string(k));
            hover_text(r, tr("Click to assign another shortcut; right-click to remove"));
            if (r.clicked) action = {RowAction::Replace, k};
            // OpenPopup and BeginPopup must run under the same id stack. The chord number pushed
            // above gives each chip a menu of its own.
            if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("chip-menu");
            if (ImGui::BeginPopup("chip-menu")) {
                if (ImGui::Selectable(widget_label(tr("Remove this shortcut")).c_str())) {
                    action = {RowAction::Remove, k};
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
            ImGui::PopID();
        });
    }
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
    return action;
}

// Aligns the message to the right but never starts it less than 64 from the left edge. In a width
// of 500 a text of 200 starts at 300; one of 460 would start at 40 and is moved to 64, running
// past the right edge.
void message_line(std::string_view message, Rgba colour = kMessageRed) {
    const ImVec2 ts = text_size(FontFamily::Proportional, 12.5f, message);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, ts.y + 4));
    const float x = std::max(pos.x + 64, pos.x + width - ts.x);
    draw_text(ImGui::GetWindowDrawList(), ImVec2(x, pos.y + 2), FontFamily::Proportional, 12.5f, colour, message);
}

// Draws the question below the row that wants the chord. A click here overwrites whatever the row
// itself put into the action.
void conflict_box(const ShortcutTable& table, const ShortcutConflict& c, RowAction& action) {
    const std::string_view holder = tr(table.shortcuts[c.other].label_key);
    const std::string text = trf("{} is already assigned to “{}”. Reassign it to “{}”? It will be removed from “{}”.",
                                 chord_text(c.chord), holder, tr(table.shortcuts[c.row].label_key), holder);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The box's height is known only after its text and buttons are laid out, yet it has to lie
    // beneath them. They go to channel 1, the box is drawn afterwards into channel 0, and the
    // merge puts channel 0 first.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Indent(12);
    space_y(8);
    {
        FontScope font(FontFamily::Proportional, 13.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
        // ImGui takes the wrap position relative to the window, hence the subtraction: with top.x
        // 300, a width of 600 and the window at 260 the text wraps at 628.
        ImGui::PushTextWrapPos(top.x + width - 12 - ImGui::GetWindowPos().x);
        text_unformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    space_y(6);
    if (action_button(tr("Reassign"), true).clicked) action.kind = RowAction::Reassign;
    note_settings_control("shortcut-reassign");
    ImGui::SameLine(0, 8);
    if (action_button(tr("Cancel"), false).clicked) action.kind = RowAction::CancelConflict;
    note_settings_control("shortcut-conflict-cancel");
    space_y(8);
    ImGui::Unindent(12);
    const float bottom = ImGui::GetCursorScreenPos().y;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(top, ImVec2(top.x + width, bottom), to_imu32(pair(rgb(0xFFF8E6), rgb(0x40341C))),
                      round_radius(radius(6)));
    dl->AddRect(top, ImVec2(top.x + width, bottom), to_imu32(pair(rgb(0xF0C878), rgb(0x826428))),
                round_radius(radius(6)));
    dl->ChannelsMerge();
    space_y(4);
}

// Reset, Clear, Remove and Reassign are handed the table and can change it in this frame. Add and
// Replace only start a recording; the chord arrives in a later frame, where settings_dialog_frame
// enters it.
void apply_action(const RowAction& a, std::size_t row, ShortcutEditorState& editor, ShortcutTable& table) {
    switch (a.kind) {
        case RowAction::None:
            break;
        case RowAction::Reset:
            reset_shortcut_to_default(editor, table, row);
            break;
        case RowAction::Clear:
            // An emptied list leaves the command without chords, which is not the same as Reset:
            // that brings the defaults back.
            table.chords[row].clear();
            break;
        case RowAction::Add:
            start_shortcut_recording(editor, row, RecordingMode::Add);
            break;
        case RowAction::Replace:
            start_shortcut_recording(editor, row, RecordingMode::Replace, a.chord);
            break;
        case RowAction::Remove:
            remove_shortcut_chord(table, row, a.chord);
            break;
        case RowAction::Reassign:
            reassign_shortcut(editor, table);
            break;
        case RowAction::CancelConflict:
            // Only the question goes; the table stays as it was.
            editor.conflict.reset();
            break;
    }
}

// Resetting everything takes two clicks: the first only sets confirm_restore_all, and from the
// next frame on the question stands in place of the button. The page calls this before it draws
// the rows, so they already show the restored chords in the frame of the second click.
void restore_all_header(ShortcutEditorState& editor, ShortcutTable& table) {
    FontScope font(FontFamily::Proportional, 13.5f);
    if (!editor.confirm_restore_all) {
        ImGui::BeginDisabled(!any_shortcut_differs_from_default(table));
        if (action_button(tr("Reset all to defaults"), false).clicked) editor.confirm_restore_all = true;
        note_settings_control("shortcuts-reset-all");
        ImGui::EndDisabled();
        return;
    }
    ImGui::AlignTextToFramePadding();
    label(tr("Restore all default shortcuts?"), FontFamily::Proportional, 13.5f, colors::primary_text());
    ImGui::SameLine(0, 10);
    if (action_button(tr("Reset"), true).clicked) restore_all_shortcuts(editor, table);
    note_settings_control("shortcuts-reset-all-confirm");
    ImGui::SameLine(0, 8);
    if (action_button(tr("Cancel"), false).clicked) editor.confirm_restore_all = false;
    note_settings_control("shortcuts-reset-all-cancel");
}

}  // namespace

void shortcuts_page(HotkeyOverrides& hotkeys, ShortcutEditorState& editor, std::string_view query) {
    ShortcutTable table = build_shortcut_table(hotkeys);
    {
        FontScope font(FontFamily::Proportional, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::caption_text()));
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(
            tr("Click a shortcut to assign another one, or “+” to add one more. Esc cancels recording. If the "
               "combination is already taken, Varnwick asks whether to reassign it. Arrows, Enter, Esc, Tab, Space "
               "and Ctrl+C / X / V cannot be reassigned."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    space_y(6);
    restore_all_header(editor, table);
    bool shown_any = false;
    // Empty at first, so the first row shown gets a heading. A group whose rows are all filtered
    // out gets none. Rows of one group must be neighbours in the table: groups A, A, B, A would
    // give three headings.
    std::optional<ShortcutGroup> group;
    for (std::size_t row = 0; row < table.shortcuts.size(); ++row) {
        // Label and current chords both go into the test, so a row found only by a chord drops out
        // of the list in the frame after that chord is removed.
        if (!shortcut_matches_search(tr(table.shortcuts[row].label_key), table.chords[row], query)) continue;
        shown_any = true;
        if (group != table.shortcuts[row].group) {
            group = table.shortcuts[row].group;
            section_heading(tr(shortcut_group_name(*group)));
        }
        RowAction action = shortcut_row(table, row, editor, query);
        if (editor.message && editor.message_row == row) message_line(word(*editor.message));
        if (editor.conflict && editor.conflict->row == row) conflict_box(table, *editor.conflict, action);
        // A chord the desktop tends to take first still works when it gets
        // through; the note says why it may not.
        for (const KeyChord& c : table.chords[row]) {
            if (auto note = desktop_chord_note(c)) {
                message_line(trf("{}: {}", chord_text(c), tr(*note)), colors::caption_text());
                // One note for a row is enough; the first chord that has one supplies it.
                break;
            }
        }
        // Comes last because the row, the conflict box and the notes read the chords and the
        // conflict that an action may remove. Rows further down already see the edited table in
        // this frame.
        apply_action(action, row, editor, table);
    }
    if (!shown_any) {
        space_y(8);
        label(tr("Nothing found"), FontFamily::Proportional, 13.0f, pair(rgb(0x969EAE), rgb(0x7E8696)));
    }
    // Written back in every frame, edited or not. An untouched table must therefore give overrides
    // equal to those it was built from, or apply_changes would see a change each time and ask for
    // a save.
    hotkeys = shortcut_overrides(table);
}

}  // namespace varnwick
