/*
 * Tests the state behind the rename dialog without drawing it: the counter fields, the preview of
 * new names and the conditions for renaming. Tests change the fields or marks directly and then
 * call rename_dialog_refresh, which reads the texts and brings the preview up to date; counts and
 * changes are meaningful only after that. Whether a target exists is asked through a callback, so
 * no files are needed. A refresh may stop at a deadline and go on in the next call.
 */
#include <gtest/gtest.h>

#include "app/dialogs/rename_dialog_state.hpp"
#include "support/language_guard.hpp"

using namespace varnwick;
using test::LanguageGuard;

namespace {

// Puts the names under "/d/", a folder that need not exist, and marks all of them, as a new dialog
// does.
std::unique_ptr<RenameDialog> dialog_of(std::initializer_list<const char*> names) {
    std::vector<RenameItem> items;
    for (const char* n : names) items.push_back(RenameItem{std::string("/d/") + n, 0, std::nullopt, false});
    return rename_dialog_new(std::move(items), "d");
}

// The preview holds either rows or one error message. An empty string therefore means that there
// is no error, and the message is given in the current language.
std::string preview_error(const RenameDialog& d) {
    const auto* e = std::get_if<Message>(&d.preview);
    return e ? word(*e) : std::string();
}

}  // namespace

TEST(RenameDialogState, FreshDialogChangesNothingAndCannotRename) {
    auto d = dialog_of({"a.txt", "b.txt"});
    rename_dialog_refresh(*d, {});
    const auto counts = rename_dialog_counts(*d);
    // Marked and changed are separate counts: both files are marked, but their new names equal the
    // old ones, so there is nothing to rename.
    EXPECT_EQ(counts.changed, 0u);
    EXPECT_FALSE(rename_can_rename(*d, counts));
    EXPECT_EQ(rename_marked_count(*d), 2u);
    EXPECT_TRUE(rename_dialog_changes(*d).empty());
}

TEST(RenameDialogState, CounterTexts) {
    LanguageGuard english;
    struct Case {
        const char* start;
        const char* step;
        const char* digits;
        const char* error;  // empty: valid
    };
    // Start accepts the whole signed 64-bit range, and one more than the maximum is refused and
    // does not wrap round. Spaces around a number and a leading plus are allowed, a sign alone is
    // not. In the row with "1x" and "abc" both fields are wrong and start is reported, because it
    // is read first.
    const Case cases[] = {
        {"-5", "1", "1", ""},
        {" +7 ", "1", "1", ""},
        {"9223372036854775807", "1", "1", ""},
        {"-9223372036854775808", "1", "1", ""},
        {"9223372036854775808", "1", "1", "Counter: start must be an integer"},
        {"5x", "1", "1", "Counter: start must be an integer"},
        {"+", "1", "1", "Counter: start must be an integer"},
        {"-", "1", "1", "Counter: start must be an integer"},
        {"", "1", "1", "Counter: start must be an integer"},
        {"1x", "abc", "1", "Counter: start must be an integer"},
        {"1", "abc", "1", "Counter: step must be an integer"},
        {"1", "1", "12", ""},
        {"1", "1", "+3", ""},
        {"1", "1", "0", "Counter: digits — from 1 to 12"},
        {"1", "1", "13", "Counter: digits — from 1 to 12"},
        {"1", "1", "-1", "Counter: digits — from 1 to 12"},
        {"1", "1", "", "Counter: digits — from 1 to 12"},
    };
    for (const auto& c : cases) {
        // A new dialog for each row, so a valid value kept from an earlier row can't hide a
        // failure.
        auto d = dialog_of({"a.txt"});
        d->counter_start_text = c.start;
        d->counter_step_text = c.step;
        d->counter_digits_text = c.digits;
        rename_dialog_refresh(*d, {});
        EXPECT_EQ(preview_error(*d), c.error) << c.start << " / " << c.step << " / " << c.digits;
    }
    // A failing field keeps the last valid value; the fields after it are not read.
    auto d = dialog_of({"a.txt"});
    d->counter_start_text = "4";
    d->counter_step_text = "3";
    rename_dialog_refresh(*d, {});
    d->counter_start_text = "1x";
    d->counter_step_text = "abc";
    rename_dialog_refresh(*d, {});
    // 4 and 3 come from the first refresh. The second one stopped at "1x" and never read "abc", so
    // both settings stayed as they were.
    EXPECT_EQ(d->settings.counter_start, 4);
    EXPECT_EQ(d->settings.counter_step, 3);
    LanguageGuard russian(Language::Russian);
    // Start is right again, so reading goes on to the "abc" still in the step field, and the error
    // is now about the step.
    d->counter_start_text = "1";
    rename_dialog_refresh(*d, {});
    EXPECT_EQ(preview_error(*d), "Счётчик: шаг — целое число");
}

// The preview runs again only when the settings or the marks change, and
// a counter text that was wrong and is right again brings the rows back.
TEST(RenameDialogState, PreviewRunsOnlyOnChange) {
    auto d = dialog_of({"a.txt", "b.txt"});
    d->settings.name_mask = "[N]_[C]";
    // The preview asks about existing files once for each changed name, so the number of questions
    // shows whether it ran.
    int queries = 0;
    const RenameExists exists = [&](const std::string&) {
        ++queries;
        return false;
    };
    rename_dialog_refresh(*d, exists);
    EXPECT_EQ(queries, 2);
    rename_dialog_refresh(*d, exists);
    EXPECT_EQ(queries, 2);
    // Only the marked file is checked now, which adds one question: 2 + 1 = 3.
    d->marks[1] = false;
    rename_dialog_refresh(*d, exists);
    EXPECT_EQ(queries, 3);
    // [N] is the name without its extension and [C] the counter, so "a.txt" becomes "a_1.txt". The
    // unmarked file is left out.
    EXPECT_EQ(rename_dialog_changes(*d), (std::vector<std::pair<std::string, std::string>>{{"/d/a.txt", "/d/a_1.txt"}}));

    d->counter_start_text = "1x";
    rename_dialog_refresh(*d, exists);
    EXPECT_FALSE(preview_error(*d).empty());
    EXPECT_FALSE(rename_can_rename(*d, rename_dialog_counts(*d)));
    d->counter_start_text = "1";
    rename_dialog_refresh(*d, exists);
    EXPECT_TRUE(preview_error(*d).empty());
    EXPECT_TRUE(rename_can_rename(*d, rename_dialog_counts(*d)));
}

// The inner block ends the English guard before the Russian one starts. In Russian the last two
// digits decide first: 112 ends in 12 and takes the same form as 11, although 22 takes another.
TEST(RenameDialogState, ItemCountWords) {
    {
        LanguageGuard english;
        EXPECT_EQ(rename_item_count_text(1), "1 item");
        EXPECT_EQ(rename_item_count_text(22), "22 items");
    }
    LanguageGuard russian(Language::Russian);
    EXPECT_EQ(rename_item_count_text(1), "1 элемент");
    EXPECT_EQ(rename_item_count_text(22), "22 элемента");
    EXPECT_EQ(rename_item_count_text(25), "25 элементов");
    EXPECT_EQ(rename_item_count_text(11), "11 элементов");
    EXPECT_EQ(rename_item_count_text(21), "21 элемент");
    EXPECT_EQ(rename_item_count_text(112), "112 элементов");
}

// Over frames: while the preview is still being worked out nothing can be
// renamed; a mask typed in the middle starts over, and what is finally shown
// is the preview of the latest input alone.
TEST(RenameDialogState, PreviewSpreadOverFramesBlocksRenamingUntilWhole) {
    std::vector<RenameItem> items;
    for (int i = 0; i < 400; ++i) items.push_back(RenameItem{"/d/файл " + std::to_string(i) + ".txt", 0, std::nullopt, false});
    auto d = rename_dialog_new(items, "d");
    const RenameExists exists = [](const std::string&) { return false; };
    // This deadline has always passed, so each refresh does only its smallest piece of work. The
    // loop below relies on a piece being done even then; otherwise it would never end.
    const auto past = RenamePreviewRun::Clock::time_point::min();
    d->settings.name_mask = "a [C]";
    // Rows in the visible range are worked out first. After one call row 395 already has its name,
    // with the counter 396 taken from its position in the list and not from the order of the work.
    d->visible_first = 390;
    d->visible_last = 400;
    EXPECT_FALSE(rename_dialog_refresh(*d, exists, past));
    EXPECT_EQ(std::get<std::vector<RenameRow>>(d->preview)[395].new_name, "a 396.txt");
    EXPECT_FALSE(rename_dialog_refresh(*d, exists, past));
    EXPECT_FALSE(rename_can_rename(*d, rename_dialog_counts(*d)));
    EXPECT_TRUE(rename_dialog_changes(*d).empty());

    // Changing the mask and a mark halfway drops the unfinished preview. The first file is no
    // longer counted, so "файл 1.txt" gets the number 1, and 400 - 1 = 399 changes remain.
    d->settings.name_mask = "b [C]";
    d->marks[0] = false;
    int frames = 0;
    while (!rename_dialog_refresh(*d, exists, past)) {
        ++frames;
        EXPECT_FALSE(rename_can_rename(*d, rename_dialog_counts(*d)));
    }
    // Several frames were needed after the change, so the work was spread out again and not
    // finished in one go.
    EXPECT_GT(frames, 5);
    // Nothing changes between frames: the next one has no work left.
    EXPECT_TRUE(rename_dialog_refresh(*d, exists, past));
    EXPECT_TRUE(rename_can_rename(*d, rename_dialog_counts(*d)));
    const auto changes = rename_dialog_changes(*d);
    ASSERT_EQ(changes.size(), 399u);
    // The first and last names both begin with "b", so no row of the earlier "a" mask survived.
    EXPECT_EQ(changes.front(), (std::pair<std::string, std::string>{"/d/файл 1.txt", "/d/b 1.txt"}));
    EXPECT_EQ(changes.back(), (std::pair<std::string, std::string>{"/d/файл 399.txt", "/d/b 399.txt"}));
}
