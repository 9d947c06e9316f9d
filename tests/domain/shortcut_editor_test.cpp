// Recording, reassigning and resetting shortcuts on a table, as the
// keyboard page of the settings window does it.
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/shortcut_editor.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// The result is dereferenced unchecked, so the key must be one the table has. The index serves
// both the table's shortcuts and its chords.
std::size_t row_of(const ShortcutTable& t, std::string_view key) { return *find_shortcut(t, key); }

// One key press and what it should leave behind. A null conflict_with or message means that none
// is expected.
struct RecordCase {
    const char* what;
    const char* row;
    RecordingMode mode;
    std::size_t chord_index;
    KeyChord pressed;
    // Expected: the row's chords, a conflict holder, a refusal message.
    std::vector<KeyChord> chords;
    const char* conflict_with;
    const char* message;
};

// Whatever is pressed, the recording is over after one chord; only the outcome differs. A fixed
// key leaves a message, plain Esc leaves nothing, and a chord held by another command leaves a
// conflict with the table untouched. A free chord is added at the end or takes the place of the
// one at chord_index. Putting Delete in place of F8 would list Delete twice for the same command,
// so that press changes nothing.
TEST(ShortcutEditorRecording, OneChordEndsTheRecording) {
    const RecordCase cases[] = {
        {"Enter is fixed", "view", RecordingMode::Add, 0, chord(Key::Enter), {chord(Key::F3)}, nullptr,
         "Enter cannot be assigned: this key always means “open”"},
        {"Shift+Down is fixed", "view", RecordingMode::Add, 0, shift(Key::Down), {chord(Key::F3)}, nullptr,
         "Shift+↓ cannot be assigned: this key always means “moving through the list”"},
        {"Ctrl+C is fixed", "view", RecordingMode::Add, 0, ctrl(Key::C), {chord(Key::F3)}, nullptr,
         "Ctrl+C cannot be assigned: this key always means “copy to clipboard”"},
        {"plain Esc cancels", "view", RecordingMode::Add, 0, chord(Key::Escape), {chord(Key::F3)}, nullptr, nullptr},
        {"Shift+Enter is free", "view", RecordingMode::Add, 0, shift(Key::Enter),
         {chord(Key::F3), shift(Key::Enter)}, nullptr, nullptr},
        {"replace puts the chord in place", "delete", RecordingMode::Replace, 0, ctrl_shift(Key::Y),
         {ctrl_shift(Key::Y), chord(Key::Delete)}, nullptr, nullptr},
        {"a chord of the same command changes nothing", "delete", RecordingMode::Replace, 0, chord(Key::Delete),
         {chord(Key::F8), chord(Key::Delete)}, nullptr, nullptr},
        {"a chord of another command is a conflict", "view", RecordingMode::Add, 0, chord(Key::F6),
         {chord(Key::F3)}, "move", nullptr},
        {"the desktop's Alt+F7 is taken from Find files like any chord", "view", RecordingMode::Add, 0, alt(Key::F7),
         {chord(Key::F3)}, "find_files", nullptr},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShortcutTable table = default_shortcuts();
        ShortcutEditorState state;
        const std::size_t row = row_of(table, c.row);
        start_shortcut_recording(state, row, c.mode, c.chord_index);
        record_shortcut_chord(state, c.pressed, table);
        EXPECT_FALSE(state.recording());
        EXPECT_EQ(table.chords[row], c.chords);
        // Stops here on a mismatch, since the next check reads the conflict.
        ASSERT_EQ(state.conflict.has_value(), c.conflict_with != nullptr);
        if (c.conflict_with) {
            EXPECT_EQ(state.conflict->other, row_of(table, c.conflict_with));
        }
        // No message and a null expectation both turn into empty text, so one comparison covers
        // the two.
        EXPECT_EQ(state.message ? test::english(*state.message) : "", c.message ? c.message : "");
        // A second chord after the end changes nothing.
        const ShortcutTable after = table;
        record_shortcut_chord(state, chord(Key::F9), table);
        EXPECT_EQ(table.chords, after.chords);
    }
}

// The refusal names the key's meaning in the language it is read in.
TEST(ShortcutEditorRecording, RefusalReadsWhollyInTheLanguageShown) {
    ShortcutTable table = default_shortcuts();
    ShortcutEditorState state;
    start_shortcut_recording(state, row_of(table, "view"), RecordingMode::Add);
    record_shortcut_chord(state, chord(Key::Enter), table);
    ASSERT_TRUE(state.message);
    EXPECT_EQ(test::russian(*state.message), "Enter нельзя назначить: эта клавиша всегда означает «открыть»");
}

// The conflict leaves both commands as they were until it is settled. Taking F6 over removes it
// from Move and puts it in the place of F3 on View; cancelling needs no more than clearing the
// conflict.
TEST(ShortcutEditorRecording, ConflictIsReassignedOrCancelled) {
    for (bool reassign : {true, false}) {
        SCOPED_TRACE(reassign ? "reassign" : "cancel");
        ShortcutTable table = default_shortcuts();
        ShortcutEditorState state;
        const std::size_t view = row_of(table, "view"), move = row_of(table, "move");
        start_shortcut_recording(state, view, RecordingMode::Replace, 0);
        record_shortcut_chord(state, chord(Key::F6), table);
        ASSERT_TRUE(state.conflict);
        if (reassign) {
            reassign_shortcut(state, table);
            EXPECT_EQ(table.chords[view], std::vector<KeyChord>{chord(Key::F6)});
            EXPECT_TRUE(table.chords[move].empty());
            // Move appears with an empty text because it now has no chord at all. Leaving it out
            // would mean that it still has its default F6.
            EXPECT_EQ(shortcut_overrides(table), (HotkeyOverrides{{"move", ""}, {"view", "F6"}}));
        } else {
            state.conflict.reset();
            EXPECT_EQ(table.chords, default_shortcuts().chords);
        }
        EXPECT_FALSE(state.conflict);
    }
}

// Reset of Move to Trash while Del went to View: F8 comes back, Del is
// offered as a conflict; taking it over leaves View with F3 only.
TEST(ShortcutEditorReset, TakenDefaultBecomesTheConflict) {
    // Giving Delete to View takes it from the delete command, which is left with F8 alone.
    // Removing that too makes the row empty before the reset.
    ShortcutTable table = build_shortcut_table({{"view", "F3, Delete"}});
    ShortcutEditorState state;
    const std::size_t del = row_of(table, "delete"), view = row_of(table, "view");
    ASSERT_EQ(table.chords[del], std::vector<KeyChord>{chord(Key::F8)});
    remove_shortcut_chord(table, del, 0);
    EXPECT_TRUE(table.chords[del].empty());
    // The hint lists the full default, including the chord that View holds at the moment.
    EXPECT_EQ(test::english(shortcut_reset_hint(table, del)), "Reset: F8, Del");
    // The free default F8 is restored at once. Delete is still held by View, so it waits in
    // state.conflict for a decision instead of being taken silently.
    reset_shortcut_to_default(state, table, del);
    EXPECT_EQ(table.chords[del], std::vector<KeyChord>{chord(Key::F8)});
    ASSERT_TRUE(state.conflict);
    EXPECT_EQ(state.conflict->other, view);
    reassign_shortcut(state, table);
    // The chord taken over is placed after F8, which gives the default order again. Together with
    // View losing Delete, this makes the whole table equal to its defaults.
    EXPECT_EQ(table.chords[del], (std::vector<KeyChord>{chord(Key::F8), chord(Key::Delete)}));
    EXPECT_EQ(table.chords[view], std::vector<KeyChord>{chord(Key::F3)});
    EXPECT_FALSE(any_shortcut_differs_from_default(table));
    EXPECT_EQ(test::english(shortcut_reset_hint(table, row_of(table, "find_duplicates"))), "Reset: no shortcut");

    // Restoring everything has to end a running recording as well as put the emptied row back, or
    // the next key press would still go to the row being recorded.
    table.chords[view].clear();
    start_shortcut_recording(state, view, RecordingMode::Add);
    restore_all_shortcuts(state, table);
    EXPECT_FALSE(state.recording());
    EXPECT_TRUE(shortcut_overrides(table).empty());
}

TEST(ShortcutEditorDesktopNote, ChordsTheDesktopTakesFirst) {
    // The whole chord counts, modifiers included: Alt+F7 gets a note, while F7 alone and F7 with a
    // further modifier do not, and neither does Alt with a function key such as F11.
    const std::pair<KeyChord, bool> cases[] = {
        {alt(Key::F7), true},      {alt(Key::F1), true},   {alt(Key::Tab), true},  {ctrl_alt(Key::T), true},
        {ctrl_alt(Key::Left), true}, {alt(Key::F11), false}, {chord(Key::F7), false}, {ctrl(Key::K), false},
        {KeyChord{false, true, true, Key::F7}, false},
    };
    for (const auto& [c, noted] : cases) {
        SCOPED_TRACE(chord_text(c));
        EXPECT_EQ(desktop_chord_note(c).has_value(), noted);
    }
}

}  // namespace
}  // namespace varnwick
