/*
 * Edits the shortcut table through a small state machine held in ShortcutEditorState.
 * start_shortcut_recording arms it for a row, and record_shortcut_chord consumes the next chord,
 * which is stored, refused with a message, or parked as a conflict when another row holds it. A
 * parked conflict leaves that chord where it is until reassign_shortcut moves it. Resetting a row
 * can park a conflict in the same way.
 */
#include "domain/shortcut_editor.hpp"

#include <algorithm>


namespace varnwick {
namespace {

bool holds(const std::vector<KeyChord>& list, const KeyChord& c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// In Replace mode an index past the end appends instead, which covers a list that has become
// shorter since the index was taken.
void put_chord(std::vector<KeyChord>& list, RecordingMode mode, std::size_t index, const KeyChord& c) {
    if (mode == RecordingMode::Replace && index < list.size())
        list[index] = c;
    else
        list.push_back(c);
}

}  // namespace

void start_shortcut_recording(ShortcutEditorState& state, std::size_t row, RecordingMode mode,
                              std::size_t chord_index) {
    state.recording_row = row;
    state.mode = mode;
    state.recording_chord = chord_index;
    state.conflict.reset();
    state.message.reset();
    state.confirm_restore_all = false;
}

void record_shortcut_chord(ShortcutEditorState& state, const KeyChord& chord, ShortcutTable& table) {
    const std::size_t row = state.recording_row;
    // Recording is switched off before any check, so every return below leaves the editor idle and
    // one start accepts one chord.
    const RecordingMode mode = std::exchange(state.mode, RecordingMode::Off);
    const std::size_t index = state.recording_chord;
    if (mode == RecordingMode::Off) return;
    state.message.reset();
    // Only Escape without modifiers cancels; Escape with Ctrl, Alt or Shift goes on to the checks
    // below.
    if (chord == KeyChord{false, false, false, Key::Escape}) return;
    if (row >= table.chords.size()) return;
    if (auto meaning = fixed_key_text(chord)) {
        state.message_row = row;
        state.message = msg("{} cannot be assigned: this key always means “{}”", chord_text(chord), msg_of(*meaning));
        return;
    }
    for (std::size_t i = 0; i < table.chords.size(); ++i) {
        if (!holds(table.chords[i], chord)) continue;
        // A chord the row already has ends the recording with no change, even in Replace mode. One
        // held by another row is kept with the mode and index, so the interrupted edit can be
        // finished later.
        if (i != row) state.conflict = ShortcutConflict{mode, index, row, chord, i};
        return;
    }
    put_chord(table.chords[row], mode, index, chord);
}

void reassign_shortcut(ShortcutEditorState& state, ShortcutTable& table) {
    if (!state.conflict) return;
    const ShortcutConflict c = *std::exchange(state.conflict, std::nullopt);
    if (c.row >= table.chords.size()) return;
    // The chord leaves every row before it is added, so it ends up in one place only. The target
    // row is included, and `c.chord_index` applies to the list as it stands after this removal.
    for (auto& list : table.chords) list.erase(std::remove(list.begin(), list.end(), c.chord), list.end());
    put_chord(table.chords[c.row], c.mode, c.chord_index, c.chord);
}

void reset_shortcut_to_default(ShortcutEditorState& state, ShortcutTable& table, std::size_t row) {
    if (row >= table.chords.size()) return;
    auto& list = table.chords[row];
    list.clear();
    for (const KeyChord& c : table.shortcuts[row].default_chords) {
        bool taken = false;
        for (std::size_t i = 0; i < table.chords.size() && !taken; ++i) {
            if (i == row || !holds(table.chords[i], c)) continue;
            // Add mode makes a later reassignment append the chord to this row, so the index 0 is
            // not used. The other row keeps the chord meanwhile, and this row goes without it.
            state.conflict = ShortcutConflict{RecordingMode::Add, 0, row, c, i};
            taken = true;
        }
        if (!taken) list.push_back(c);
    }
}

void restore_all_shortcuts(ShortcutEditorState& state, ShortcutTable& table) {
    table = default_shortcuts();
    state.conflict.reset();
    state.mode = RecordingMode::Off;
    state.message.reset();
    state.confirm_restore_all = false;
}

void remove_shortcut_chord(ShortcutTable& table, std::size_t row, std::size_t index) {
    if (row >= table.chords.size() || index >= table.chords[row].size()) return;
    auto& list = table.chords[row];
    // A copy, not a reference: std::remove shifts elements within the list and could overwrite the
    // value it is comparing against.
    const KeyChord c = list[index];
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

bool shortcut_differs_from_default(const ShortcutTable& table, std::size_t row) {
    // The lists are compared in order, so the same chords in another sequence count as different,
    // as does a row that is missing a default chord after a reset.
    return row < table.chords.size() && table.chords[row] != table.shortcuts[row].default_chords;
}

bool any_shortcut_differs_from_default(const ShortcutTable& table) {
    for (std::size_t i = 0; i < table.chords.size(); ++i)
        if (shortcut_differs_from_default(table, i)) return true;
    return false;
}

Message shortcut_reset_hint(const ShortcutTable& table, std::size_t row) {
    if (row >= table.shortcuts.size() || table.shortcuts[row].default_chords.empty())
        return msg("Reset: no shortcut");
    std::string keys;
    for (const KeyChord& c : table.shortcuts[row].default_chords) {
        if (!keys.empty()) keys += ", ";
        keys += chord_text(c);
    }
    return msg("Reset: {}", keys);
}

std::optional<TextKey> desktop_chord_note(const KeyChord& c) {
    const bool alt_only = c.alt && !c.ctrl;
    const bool ctrl_alt = c.alt && c.ctrl;
    // Shift matters in the first group only: Alt+Tab gets the note and Alt+Shift+Tab does not,
    // while Ctrl+Alt+Left gets it with or without Shift.
    const bool taken = (alt_only && !c.shift && (is_function_key(c.key, 1, 10) || c.key == Key::Tab)) ||
                       (ctrl_alt && (c.key == Key::Delete || c.key == Key::T || c.key == Key::L ||
                                     c.key == Key::Left || c.key == Key::Right || c.key == Key::Up ||
                                     c.key == Key::Down || c.key == Key::Backspace));
    if (!taken) return std::nullopt;
    return text_key("The desktop may take this combination before Varnwick sees it");
}

}  // namespace varnwick
