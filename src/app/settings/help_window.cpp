/*
 * Builds and draws the keyboard help window. help_window_rows joins the configurable commands'
 * rows with a fixed list, and help_dialog_frame lays them out afresh on every frame in a scrolling
 * grid of two halves, under a header and above the mouse hint and buttons. Clicks and key presses
 * are first gathered in two local flags; once the frame is drawn they become the DialogEnding that
 * tells the caller to keep, close or replace the window.
 */
#include "app/settings/help_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/dialog_frame.hpp"
#include "app/fonts.hpp"
#include "app/input/shortcut_dispatch.hpp"
#include "app/language.hpp"
#include "app/settings/settings_window.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "core/shortcut_table.hpp"

namespace varnwick {

// The labels stay untranslated keys here and pass through tr() only while drawing, so the window
// follows the current language.
std::vector<ShortcutHelpRow> help_window_rows() {
    std::vector<ShortcutHelpRow> rows = shortcut_help_rows();
    const std::pair<const char*, TextKey> fixed[] = {
        {"Enter", text_key("Open")},
        {"Tab", text_key("Other pane")},
        {"Backspace", text_key("Parent folder")},
        {"Insert", text_key("Mark and move down")},
        {"Space", text_key("Mark")},
        {"Esc", text_key("Clear marks")},
        {"Ctrl+C", text_key("Copy to clipboard")},
        {"Ctrl+X", text_key("Cut")},
        {"Ctrl+V", text_key("Paste into current folder")},
    };
    for (const auto& [key, text] : fixed) rows.push_back({key, text});
    return rows;
}

DialogEnding help_dialog_frame(App& app, const DialogKeys& keys, float screen_width, float screen_height) {
    // The help key pressed again closes the window; the key is not seen here
    // by the dispatcher (a dialog is open), so it is looked for directly.
    bool close = keys.close_request;
    // Key repeat is off, so holding the help key down does not close the window by auto-repeat.
    // The modifiers must match exactly: with F1 as the chord, Shift+F1 leaves the window open.
    for (const KeyChord& c : shortcut_chords("help"))
        if (ImGui::IsKeyPressed(key_code(c.key), false) && ImGui::GetIO().KeyCtrl == c.ctrl &&
            ImGui::GetIO().KeyAlt == c.alt && ImGui::GetIO().KeyShift == c.shift)
            close = true;
    // Only noted inside the drawing callback and acted on after it, so the settings dialog is not
    // opened while this window is still being laid out.
    bool open_settings = false;
    // A margin of 80 within fixed limits: a screen 600 wide gives 520, one of 1000 gives 640, and
    // one of 300 gives 280.
    const float width = std::clamp(screen_width - 80, 280.0f, 640.0f);
    // Leaves 290 for what stands around the list: a screen 720 high gives 430, while one of 400 is
    // lifted from 110 to 120.
    const float list_height = std::max(screen_height - 290, 120.0f);
    DialogFrame frame{"help", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Help, preset_accent_colour(), tr("Keyboard shortcuts"),
                      tr("Varnwick can be fully controlled from the keyboard"));
        const std::vector<ShortcutHelpRow> rows = help_window_rows();
        // Rounded up, so the left half takes the odd row: 9 rows split into 5 and 4. Rows run down
        // the left half first, then down the right.
        const std::size_t left = rows.size() - rows.size() / 2;
        // Only the grid scrolls; the header, the mouse hint and the buttons stay in view.
        ImGui::BeginChild("help-scroll", ImVec2(0, list_height), false, ImGuiWindowFlags_NoBackground);
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3.5f));
        if (ImGui::BeginTable("help-grid", 4, ImGuiTableFlags_SizingFixedFit)) {
            // Descriptions share what the keys leave and wrap within it, so
            // no long label is cut at the window's edge.
            ImGui::TableSetupColumn("keys-left");
            ImGui::TableSetupColumn("text-left", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("keys-right");
            ImGui::TableSetupColumn("text-right", ImGuiTableColumnFlags_WidthStretch);
            FontScope font(FontFamily::Proportional, 13.0f);
            ImGui::PushTextWrapPos(0.0f);
            for (std::size_t i = 0; i < left; ++i) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                key_hint_badge(rows[i].keys);
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                text_unformatted(tr(rows[i].label));
                ImGui::TableNextColumn();
                // With an odd number of rows the last right-hand pair has no entry: for 9 rows, i
                // = 4 gives index 9. The cells are still stepped through, but left empty.
                if (i + left < rows.size()) key_hint_badge(rows[i + left].keys);
                ImGui::TableNextColumn();
                if (i + left < rows.size()) {
                    ImGui::AlignTextToFramePadding();
                    text_unformatted(tr(rows[i + left].label));
                }
            }
            ImGui::PopTextWrapPos();
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
        space_y(6);
        {
            FontScope font(FontFamily::Proportional, 12.5f);
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::caption_text()));
            ImGui::PushTextWrapPos(0.0f);
            text_unformatted(
                tr("Mouse: Ctrl+click / Shift+click — mark, drag a frame from an empty spot or from a row — select "
                   "several, click on an empty spot — clear selection, double-click — open, right-click — menu."));
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        space_y(10);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Change shortcuts…")).clicked) open_settings = true;
            });
            row.add([&] {
                if (action_button(tr("Close"), true).clicked) close = true;
            });
        });
    });
    // Tested before `close`, so if both flags are set in one frame the caller learns of the
    // replacement.
    if (open_settings) {
        open_settings_dialog(app, SettingsSection::Shortcuts);
        return DialogEnding::Replaced;
    }
    return close ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
