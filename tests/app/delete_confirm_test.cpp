/*
 * Checks how the contents of a DeleteDialog decide its mode, its texts and the job it starts, and
 * how the list of names is shortened. Each case builds a dialog value directly and passes it to
 * the functions, so no window is drawn. The texts depend on a shared language setting, which the
 * fixture puts back to English after each test.
 */
#include "app/dialogs/delete_confirm_dialog.hpp"

#include <gtest/gtest.h>

#include "app/language.hpp"

namespace varnwick {
namespace {

// Gives "/data/f0" up to "/data/f" followed by n - 1, and an empty list for zero. The files need
// not exist, because the tests compare only strings.
std::vector<std::string> paths(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("/data/f" + std::to_string(i));
    return out;
}

class DeleteConfirmTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends a test early, so Russian set by one test can't leak into
    // the next.
    void TearDown() override { set_language(Language::English); }
};

TEST_F(DeleteConfirmTest, ThreeModesTheirTextsAndJobs) {
    struct Case {
        DeleteDialog dialog;
        DeleteMode mode;
        const char* title;
        const char* subtitle;
        const char* action;
        // The position of the expected alternative in the JobKind variant. Reordering those
        // alternatives changes these numbers.
        std::size_t job_index;
    };
    // Without an archive the last flag chooses: false gives Trash, true gives Permanent. With an
    // archive set, the same true flag gives Archive.
    const Case cases[] = {
        {{paths(1), std::nullopt, false},
         DeleteMode::Trash,
         "Move to Trash",
         "1 item will be moved to the Trash",
         "To Trash",
         11},
        {{paths(2), std::nullopt, true},
         DeleteMode::Permanent,
         "Delete permanently",
         "2 items will be deleted permanently",
         "Delete",
         10},
        {{paths(3), std::string("/data/a.zip"), true},
         DeleteMode::Archive,
         "Delete from archive",
         "Permanently delete 3 items from “a.zip”?",
         "Delete",
         6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delete_mode(c.dialog), c.mode);
        const DeleteTexts t = delete_texts(c.dialog);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.subtitle, c.subtitle);
        EXPECT_EQ(t.action, c.action);
        const JobKind job = delete_confirm_job(c.dialog);
        EXPECT_EQ(job.index(), c.job_index) << c.title;
        // An archive job also reports the archive itself: 3 members and "a.zip" make 4 paths.
        EXPECT_EQ(job_paths(job).size(), c.dialog.targets.size() + (c.dialog.archive ? 1 : 0));
    }
    const auto archive = std::get<DeleteFromArchiveJob>(delete_confirm_job(cases[2].dialog));
    EXPECT_EQ(archive.archive, "/data/a.zip");
    EXPECT_EQ(archive.members, paths(3));
}

TEST_F(DeleteConfirmTest, RussianCountsAndTexts) {
    set_language(Language::Russian);
    struct Case {
        std::size_t n;
        const char* subtitle;
    };
    // The noun follows the last digit, except in the teens: 21 takes the singular and 22 the "few"
    // form, but 11 and 14 take the "many" form. The verb is the same in all four.
    const Case cases[] = {
        {21, "21 элемент будет перемещено в корзину"},
        {22, "22 элемента будет перемещено в корзину"},
        {11, "11 элементов будет перемещено в корзину"},
        {14, "14 элементов будет перемещено в корзину"},
    };
    for (const auto& c : cases) EXPECT_EQ(delete_texts({paths(c.n), std::nullopt, false}).subtitle, c.subtitle);
    const DeleteTexts permanent = delete_texts({paths(1), std::nullopt, true});
    EXPECT_EQ(permanent.title, "Удалить навсегда");
    EXPECT_EQ(permanent.action, "Удалить");
    EXPECT_EQ(permanent.note, "Это действие нельзя отменить.");
}

TEST_F(DeleteConfirmTest, ListingShowsSixNamesThenTheRest) {
    const DeleteListing ten = delete_listing(paths(10));
    ASSERT_EQ(ten.names.size(), 6u);
    EXPECT_EQ(ten.names.front(), "•  f0");
    EXPECT_EQ(ten.more, "…and 4 more");
    const DeleteListing six = delete_listing(paths(6));
    EXPECT_EQ(six.names.size(), 6u);
    // Six names fit exactly, so there is no remainder text; ten leave 10 - 6 = 4.
    EXPECT_FALSE(six.more);
    // Nothing follows the last slash of the root path, so only the bullet and its spaces remain.
    EXPECT_EQ(delete_listing({"/"}).names.front(), "•  ");
}

}  // namespace
}  // namespace varnwick
