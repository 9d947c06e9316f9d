#pragma once
// Editing the shortcut table: recording a chord for a command (added or in
// place of one), the conflict with the command that holds it, removing,
// resetting one command or all of them. The editor works on a table built
// from the settings' overrides and hands the overrides back.
#include <cstddef>
#include <optional>
#include <string>

#include "domain/keys.hpp"
#include "domain/message.hpp"
#include "domain/shortcuts.hpp"

namespace varnwick {

enum class RecordingMode : std::uint8_t { Add, Replace, Off };

struct ShortcutConflict {
    RecordingMode mode = RecordingMode::Add;
    std::size_t chord_index = 0;  // for Replace
    std::size_t row = 0;          // the command being edited
    KeyChord chord;
    std::size_t other = 0;  // the command that holds the chord
    friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
};

struct ShortcutEditorState {
    std::optional<ShortcutConflict> conflict;
    std::size_t recording_row = 0;
    RecordingMode mode = RecordingMode::Off;
    std::size_t recording_chord = 0;
    std::size_t message_row = 0;
    std::optional<Message> message;
    bool confirm_restore_all = false;

    bool recording() const { return mode != RecordingMode::Off; }
};

// Starts recording for a row; a new recording drops the conflict, the
// message and the restore-all question.
void start_shortcut_recording(ShortcutEditorState& state, std::size_t row, RecordingMode mode,
                              std::size_t chord_index = 0);

// Applies one recorded chord: Esc cancels, a fixed key is refused with a
// message, a chord another command holds becomes a conflict, else the chord
// is added or put in place of the one being replaced.
void record_shortcut_chord(ShortcutEditorState& state, const KeyChord& chord, ShortcutTable& table);

// Takes the conflict's chord from every command and gives it to the edited one.
void reassign_shortcut(ShortcutEditorState& state, ShortcutTable& table);

// Puts the row's default chords back; a default another command holds now is
// skipped and left as the conflict the user may resolve.
void reset_shortcut_to_default(ShortcutEditorState& state, ShortcutTable& table, std::size_t row);

// Every command back to its defaults; recording, conflict and message end.
void restore_all_shortcuts(ShortcutEditorState& state, ShortcutTable& table);

// Removes every occurrence of the chord at `index` from the row's list.
void remove_shortcut_chord(ShortcutTable& table, std::size_t row, std::size_t index);

bool shortcut_differs_from_default(const ShortcutTable& table, std::size_t row);
bool any_shortcut_differs_from_default(const ShortcutTable& table);

// "Reset: F3, Del" or "Reset: no shortcut", for the row's reset button.
Message shortcut_reset_hint(const ShortcutTable& table, std::size_t row);

// Chords the desktop usually takes before a program sees them (Alt+F1,
// Alt+F7, Super chords …): they can be recorded, with this note.
std::optional<TextKey> desktop_chord_note(const KeyChord& chord);

}  // namespace varnwick
