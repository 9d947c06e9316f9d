#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "domain/rename_preview.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "infra/fsops/rename_journal.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_ops_temp.hpp"

using namespace varnwick;

namespace {

class MultiRenameBatch : public TempTree {
protected:
    // The pairs the preview gives for every file of `names` under a name mask.
    std::vector<RenamePair> planned(const std::vector<std::string>& names, const std::string& name_mask) {
        std::vector<RenameItem> items;
        for (const auto& n : names) items.push_back(RenameItem{path(n), 0, std::nullopt, false});
        RenameSettings s;
        s.name_mask = name_mask;
        auto preview = rename_preview(items, {}, s, [](const std::string& p) { return platform::name_exists(p); });
        std::vector<RenamePair> pairs;
        const auto* rows = std::get_if<std::vector<RenameRow>>(&preview);
        if (!rows) {
            ADD_FAILURE() << std::get<std::string>(preview);
            return pairs;
        }
        for (std::size_t i = 0; i < rows->size(); ++i) {
            EXPECT_FALSE((*rows)[i].problem) << (*rows)[i].new_name;
            if ((*rows)[i].changed) pairs.emplace_back(items[i].path, rename_target_path(items[i].path, (*rows)[i].new_name));
        }
        return pairs;
    }
    std::string tree() { return shell("cd '" + root + "' && find . -path ./home -prune -o -print | sort"); }
    std::string sums() { return shell("cd '" + root + "' && sha256sum -- *.txt"); }
    static std::vector<RenamePair> swapped(const std::vector<RenamePair>& pairs) {
        std::vector<RenamePair> back;
        for (const auto& [from, to] : pairs) back.emplace_back(to, from);
        return back;
    }
    static std::string sum_of(const std::string& content) {
        return shell("printf '%s' '" + content + "' | sha256sum | cut -c1-64");
    }
};

}  // namespace

// 1.txt 2.txt 3.txt under [C2] become 2, 3, 4: each name is taken by the
// previous file, so the batch goes through temporary names; nothing is lost
// and the undo batch puts every name back.
TEST_F(MultiRenameBatch, ChainShiftsContentsAndUndoRestoresEveryName) {
    write("1.txt", "one");
    write("2.txt", "two");
    write("3.txt", "three");
    const std::string before = tree();
    const auto pairs = planned({"1.txt", "2.txt", "3.txt"}, "[C2]");
    ASSERT_EQ(pairs.size(), 3u);
    auto done = fsops_rename_batch(pairs);
    ASSERT_TRUE(done.ok()) << done.error().text;
    EXPECT_EQ(sums(), sum_of("one").substr(0, 64) + "  2.txt\n" + sum_of("two").substr(0, 64) + "  3.txt\n" +
                          sum_of("three").substr(0, 64) + "  4.txt\n");
    // Nothing of ours is left beside them.
    EXPECT_EQ(tree(), ".\n./2.txt\n./3.txt\n./4.txt\n");

    auto undone = fsops_rename_batch(swapped(*done));
    ASSERT_TRUE(undone.ok()) << undone.error().text;
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(read("1.txt"), "one");
    EXPECT_EQ(read("3.txt"), "three");
}

// A kill between the two passes leaves the items under temporary names;
// the journal beside them gives the next batch in the folder what it needs
// to put every name back. An item that reached its new name goes back too,
// but a file made since under a new name is not the item and stays.
TEST_F(MultiRenameBatch, KillBetweenThePassesLosesNoName) {
    const std::vector<std::string> names = {"a.txt", "b.txt", "фото 😀.txt", "bad\xFF.txt"};
    for (const auto& n : names) write(n, "content of " + n);
    const std::string before = tree();
    // A swap of a and b plus two more items, so the batch takes two passes.
    const std::vector<RenamePair> pairs = {{path("a.txt"), path("b.txt")},
                                           {path("b.txt"), path("a.txt")},
                                           {path("фото 😀.txt"), path("new-photo.txt")},
                                           {path("bad\xFF.txt"), path("new-bad.txt")}};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fsops_detail::between_rename_passes = [] { ::raise(SIGKILL); };
        (void)fsops_rename_batch(pairs);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (const auto& n : names) EXPECT_FALSE(exists(n)) << n;
    const std::string after_kill = shell("ls -A '" + root + "'");
    ASSERT_NE(after_kill.find(".varnwick-rename-"), std::string::npos) << after_kill;

    // The crash came a little later for one item: it had its new name
    // already. And someone made a file under another new name meanwhile.
    const std::string temp_of_photo = shell("cd '" + root + "' && ls -A | grep '^\\.фото' | tr -d '\\n'");
    ASSERT_FALSE(temp_of_photo.empty());
    ASSERT_EQ(::rename(path(temp_of_photo).c_str(), path("new-photo.txt").c_str()), 0);
    write("new-bad.txt", "a stranger");

    // The next batch in this folder, about something else entirely.
    write("other", "x");
    auto next = fsops_rename_batch({{path("other"), path("other2")}});
    ASSERT_TRUE(next.ok()) << next.error().text;
    for (const auto& n : names) EXPECT_EQ(read(n), "content of " + n) << n;
    EXPECT_EQ(read("new-bad.txt"), "a stranger");
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | grep -c varnwick"), "0\n");
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | od -c | grep -c 377"), "1\n");
}

// A journal some running batch holds is not touched.
TEST_F(MultiRenameBatch, ARunningBatchsJournalIsLeftAlone) {
    write("x", "x");
    std::vector<RenameJournalEntry> entries = {
        {"x", ".x.tmp", path("y"), *platform::file_identity(path("x"), platform::Follow::No)}};
    ASSERT_EQ(::rename(path("x").c_str(), path(".x.tmp").c_str()), 0);
    auto journal = rename_journal_write(root, entries);
    ASSERT_TRUE(journal.ok()) << journal.error().text;
    EXPECT_EQ(rename_journal_recover(root), 0u);
    EXPECT_TRUE(exists(".x.tmp"));
    journal->finish();
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | grep -c journal"), "0\n");
}
