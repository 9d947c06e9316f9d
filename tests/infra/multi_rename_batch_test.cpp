#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/rename_preview.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "infra/fsops/rename_journal.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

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
            ADD_FAILURE() << word(Language::English, std::get<Message>(preview));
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
    ASSERT_TRUE(done.ok()) << test::english(done.error());
    EXPECT_EQ(sums(), sum_of("one").substr(0, 64) + "  2.txt\n" + sum_of("two").substr(0, 64) + "  3.txt\n" +
                          sum_of("three").substr(0, 64) + "  4.txt\n");
    // Nothing of ours is left beside them.
    EXPECT_EQ(tree(), ".\n./2.txt\n./3.txt\n./4.txt\n");

    auto undone = fsops_rename_batch(swapped(*done));
    ASSERT_TRUE(undone.ok()) << test::english(undone.error());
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
    ASSERT_TRUE(next.ok()) << test::english(next.error());
    for (const auto& n : names) EXPECT_EQ(read(n), "content of " + n) << n;
    EXPECT_EQ(read("new-bad.txt"), "a stranger");
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | grep -c varnwick"), "0\n");
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | od -c | grep -c 377"), "1\n");
}

// A journal some running batch holds is not touched.
TEST_F(MultiRenameBatch, ARunningBatchsJournalIsLeftAlone) {
    write("x", "x");
    const std::string batch = rename_batch_id_new();
    const std::string temp = rename_temp_name("x", platform::current_process_id(), 0);
    std::vector<RenameJournalEntry> entries = {
        {"x", temp, "y", *platform::file_identity(path("x"), platform::Follow::No)}};
    ASSERT_EQ(::rename(path("x").c_str(), path(temp).c_str()), 0);
    auto journal = rename_journal_write(root, batch, entries);
    ASSERT_TRUE(journal.ok()) << test::english(journal.error());
    EXPECT_TRUE(rename_journal_recover(root).empty());
    EXPECT_TRUE(exists(temp));
    journal->let_go();  // as when its batch dies
    const RenameRecovery recovery = rename_journal_recover(root);
    EXPECT_EQ(recovery.put_back, 1u);
    EXPECT_EQ(read("x"), "x");
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | grep -c journal"), "0\n");
}

// A journal planted by someone else (another user of a shared folder, an
// unpacked archive) moves nothing: not a file of another folder into this
// one, nor an item of this folder that is not under a temporary name of the
// batch it names. The next batch there refuses it and says so.
TEST_F(MultiRenameBatch, PlantedJournalsMoveNothing) {
    mkdir(path("elsewhere").c_str(), 0755);
    mkdir(path("shared").c_str(), 0755);
    write("elsewhere/secret 😀.txt", "secret");
    write("shared/precious.txt", "precious");
    write("shared/mine", "mine");
    const auto id = [&](const std::string& rel) { return *platform::file_identity(path(rel), platform::Follow::No); };
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
        return out;
    };
    const auto line = [&](std::string_view original, std::string_view temp, std::string_view target,
                          const platform::FileIdentity& i) {
        return fmt::format("{} {} {} {} {}\n", hex(original), temp.empty() ? "-" : hex(temp), hex(target), i.dev, i.ino);
    };
    const std::string secret = path("elsewhere/secret 😀.txt");
    struct Case {
        const char* what;
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        // The form of earlier builds, whose target was a whole path: the
        // secret file was moved in under a temporary name, then to "stolen".
        {"a path elsewhere", ".varnwick-rename-4242-0.journal",
         "varnwick rename journal 1\n" + fmt::format("{} {} {} {} {}\n", hex("stolen"), hex(".stolen.varnwick-4242-0.tmp"),
                                                     hex(secret), id("elsewhere/secret 😀.txt").dev,
                                                     id("elsewhere/secret 😀.txt").ino)},
        {"a name with a path", ".varnwick-rename-4242-0a.journal",
         "varnwick rename journal 2 4242-0a\n" +
             line("stolen", ".stolen.varnwick-4242-0.tmp", "../elsewhere/secret 😀.txt", id("elsewhere/secret 😀.txt"))},
        {"another batch", ".varnwick-rename-4242-0b.journal",
         "varnwick rename journal 2 4242-0c\n" + line("stolen", "", "precious.txt", id("shared/precious.txt"))},
        {"not a temporary name of the batch", ".varnwick-rename-4242-0d.journal",
         "varnwick rename journal 2 4242-0d\n" + line("stolen", "precious.txt", "other", id("shared/precious.txt"))},
        {"not a journal", ".varnwick-rename-x.journal", "anything\n"},
    };
    for (const auto& c : cases) {
        const std::string planted = path("shared/" + c.name);
        write("shared/" + c.name, c.text);
        RenameRecovery leftovers;
        auto done = fsops_rename_batch({{path("shared/mine"), path("shared/mine 2")}}, &leftovers);
        ASSERT_TRUE(done.ok()) << c.what << ": " << test::english(done.error());
        EXPECT_EQ(read("elsewhere/secret 😀.txt"), "secret") << c.what;
        EXPECT_EQ(read("shared/precious.txt"), "precious") << c.what;
        EXPECT_FALSE(exists("shared/stolen")) << c.what;
        ASSERT_EQ(leftovers.refused.size(), 1u) << c.what;
        EXPECT_EQ(leftovers.refused[0].path, planted) << c.what;
        EXPECT_EQ(leftovers.refused[0].why, RenameJournalRefusal::NotOurs) << c.what;
        EXPECT_EQ(leftovers.put_back, 0u) << c.what;
        EXPECT_TRUE(exists("shared/" + c.name)) << c.what;  // not ours to remove
        ::unlink(planted.c_str());
        ASSERT_EQ(::rename(path("shared/mine 2").c_str(), path("shared/mine").c_str()), 0);
    }
}

// A journal of the right form in every other respect that belongs to another
// user is refused as theirs.
TEST_F(MultiRenameBatch, AnotherUsersJournalIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    write("precious.txt", "precious");
    write("mine", "mine");
    const auto i = *platform::file_identity(path("precious.txt"), platform::Follow::No);
    const std::string name = ".varnwick-rename-4242-0e.journal";
    write(name, fmt::format("varnwick rename journal 2 4242-0e\n{} - {} {} {}\n", "73746f6c656e",
                            "70726563696f75732e747874", i.dev, i.ino));
    ASSERT_EQ(::chown(path(name).c_str(), 65534, 65534), 0);
    RenameRecovery leftovers;
    ASSERT_TRUE(fsops_rename_batch({{path("mine"), path("mine 2")}}, &leftovers).ok());
    EXPECT_EQ(read("precious.txt"), "precious");
    ASSERT_EQ(leftovers.refused.size(), 1u);
    EXPECT_EQ(leftovers.refused[0].why, RenameJournalRefusal::OtherOwner);
}

// A batch killed while it wrote its journal left a draft that nothing ever
// removed; the next batch in the folder sweeps what no running batch holds.
TEST_F(MultiRenameBatch, DraftsNobodyHoldsAreSwept) {
    write("a", "a");
    write(".varnwick-rename-4242-0.journal-draft", "varnwick rename journal 1\n");
    write("..varnwick-rename-4242-0f.journal.varnwick-Ab12Cd.tmp", "varnwick rename journal 2 4242-0f\n");
    ASSERT_TRUE(fsops_rename_batch({{path("a"), path("b")}}).ok());
    EXPECT_EQ(shell("cd '" + root + "' && ls -A | grep -c varnwick"), "0\n");
    EXPECT_EQ(read("b"), "a");
}
