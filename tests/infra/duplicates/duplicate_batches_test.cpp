// Moving extra copies aside, sending them to the Trash and undoing a move,
// on a real library checked with sha256sum before and after; a copy that
// changes after the scan is left alone, and a batch killed half-way loses
// nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "duplicate_tree.hpp"
#include "infra/content_hash.hpp"
#include "infra/duplicates/duplicate_batches.hpp"
#include "infra/duplicates/duplicate_scan.hpp"
#include "infra/duplicates/move_journal.hpp"
#include "platform/trash.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::dup_test_bytes;

// A skipped copy as the window reads it, its reason in English.
struct Skip {
    std::string path;
    std::string reason;
    std::optional<std::string> keeper;
    bool operator==(const Skip&) const = default;
};
Skip seen(const BatchSkip& s) { return Skip{s.path, test::english(s.reason), s.keeper}; }
std::vector<Skip> seen(const std::vector<BatchSkip>& all) {
    std::vector<Skip> out;
    for (const BatchSkip& s : all) out.push_back(seen(s));
    return out;
}

class DuplicateBatches : public test::DuplicateTree {
protected:
    void build_library() {
        const std::string x = dup_test_bytes(11, 4000), y = dup_test_bytes(12, 9000);
        put("2023/IMG_1.jpg", x);
        put("2023/IMG_1 - Copy.jpg", x);
        put("backup/IMG_1.jpg", x);
        put("фото/\xff\xfe кот.heic", x);  // not UTF-8: the journal keeps it exactly
        put("video/clip.mp4", y);
        put("video/old/clip.mp4", y);
        put("trip/clip.mp4", y);  // same name as another copy: its archive name gets a number
        put("2023/unique.png", dup_test_bytes(13, 4000));
    }
    std::pair<std::vector<DuplicateGroup>, std::vector<std::size_t>> scan_groups() {
        auto r = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, true}, CancelFlag{}, {});
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : test::english(r.error().message));
        if (!r.ok()) return {};
        std::vector<std::size_t> keepers;
        for (const auto& g : r->groups) keepers.push_back(duplicate_group_default_keeper(g));
        return {r->groups, keepers};
    }
    std::size_t files_in(const std::string& rel) const {
        return std::stoul(shell("find '" + in_lib(rel) + "' -type f | wc -l"));
    }
};

TEST_F(DuplicateBatches, MoveAsideThenUndoRestoresTheLibrary) {
    build_library();
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(groups.size(), 2u);

    auto moved = duplicates_move_batch(lib, "Duplicates", groups, keepers);
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(moved->done, 5u);
    EXPECT_TRUE(moved->skipped.empty());
    EXPECT_EQ(files_in("Duplicates"), 5u);
    EXPECT_TRUE(exists("lib/Duplicates/IMG_1.jpg"));
    EXPECT_TRUE(exists("lib/Duplicates/clip.mp4"));
    EXPECT_TRUE(exists("lib/Duplicates/clip (2).mp4"));
    EXPECT_TRUE(exists("lib/2023/IMG_1.jpg"));  // the keeper stays
    // The archived copies are the same bytes as their keepers.
    EXPECT_EQ(shell("cd '" + in_lib("Duplicates") + "' && sha256sum * | cut -c1-64 | sort | uniq -c | wc -l"), "2\n");
    // A new scan no longer sees the archive.
    auto again = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, true}, CancelFlag{}, {});
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->groups.empty());

    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    EXPECT_EQ(undone->done, 5u);
    EXPECT_TRUE(undone->skipped.empty());
    EXPECT_EQ(library_snapshot(), before);
    // Nothing left to undo: a second undo restores nothing and fails nothing.
    auto nothing = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing->done, 0u);
}

// Two moves, then two undos: each undo puts back the newest batch first.
TEST_F(DuplicateBatches, UndoGoesBackThroughTheHistory) {
    build_library();
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    std::vector<DuplicateGroup> first{groups[0]}, second{groups[1]};
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", first, {keepers[0]}).ok());
    const std::string after_first = library_snapshot();
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", second, {keepers[1]}).ok());
    auto one = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->done, groups[1].copies.size() - 1);
    EXPECT_EQ(library_snapshot(), after_first);
    ASSERT_TRUE(duplicates_undo_last_move(lib, "Duplicates").ok());
    EXPECT_EQ(library_snapshot(), before);
}

TEST_F(DuplicateBatches, CopyChangedAfterTheScanIsLeftAlone) {
    build_library();
    auto [groups, keepers] = scan_groups();
    // Same size, other contents: only the digest can tell.
    const std::string changed = in_lib("backup/IMG_1.jpg");
    put("backup/IMG_1.jpg", dup_test_bytes(99, 4000));
    const std::string changed_sum = shell("sha256sum '" + changed + "'");

    auto moved = duplicates_move_batch(lib, "Duplicates", groups, keepers);
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(moved->done, 4u);
    ASSERT_EQ(moved->skipped.size(), 1u);
    EXPECT_EQ(seen(moved->skipped[0]), (Skip{changed, "File contents changed since the scan", std::nullopt}));
    EXPECT_EQ(shell("sha256sum '" + changed + "'"), changed_sum);

    // The journal holds only what moved: undo restores those and stops.
    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok());
    EXPECT_EQ(undone->done, 4u);
    EXPECT_TRUE(undone->skipped.empty());
    EXPECT_EQ(files_in("Duplicates"), 0u);
}

TEST_F(DuplicateBatches, UndoNeverOverwritesAFileThatCameBack) {
    build_library();
    auto [groups, keepers] = scan_groups();
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", groups, keepers).ok());
    put("video/old/clip.mp4", "a new file under the old name");
    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok());
    EXPECT_EQ(undone->done, 4u);
    ASSERT_EQ(undone->skipped.size(), 1u);
    EXPECT_EQ(seen(undone->skipped[0]), (Skip{in_lib("video/old/clip.mp4"), "entity already exists", std::nullopt}));
    EXPECT_EQ(read("lib/video/old/clip.mp4"), "a new file under the old name");
    EXPECT_EQ(files_in("Duplicates"), 1u);
    // Once the name is free again, the kept entry brings the copy back.
    ASSERT_EQ(::unlink(in_lib("video/old/clip.mp4").c_str()), 0);
    auto later = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->done, 1u);
    EXPECT_EQ(files_in("Duplicates"), 0u);
}

// The copy to keep changed after the scan: every other copy of its group
// stays, and the line names the keeper as the file that failed.
TEST_F(DuplicateBatches, AChangedKeeperIsTheOneNamed) {
    build_library();
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(groups[0].copies.size(), 4u);
    keepers[0] = 2;  // the user chose another copy to keep
    const std::string keeper = groups[0].copies[2].path;
    put(keeper.substr(lib.size() + 1), dup_test_bytes(98, 4000));
    const std::string before = library_snapshot();
    auto moved = duplicates_move_batch(lib, "Duplicates", {groups[0]}, {keepers[0]});
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(moved->done, 0u);
    ASSERT_EQ(moved->skipped.size(), 3u);
    for (std::size_t i = 0, k = 0; i < groups[0].copies.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(seen(moved->skipped[k++]),
                  (Skip{groups[0].copies[i].path, "File contents changed since the scan", keeper}));
    }
    EXPECT_EQ(library_snapshot(), before);
}

// On this host "aux", "con" and "nul" are ordinary names: copies under them
// move aside and come back like any other.
TEST_F(DuplicateBatches, DeviceNamesMoveAndComeBack) {
    const std::string x = dup_test_bytes(41, 5000);
    for (const char* rel : {"con.jpg", "aux/IMG_2.jpg", "nul/prn/x.jpeg", "COM1 .jpg", "lpt1/photo.jpg"}) put(rel, x);
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].copies.size(), 5u);
    auto moved = duplicates_move_batch(lib, "Duplicates", groups, keepers);
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(moved->done, 4u);
    EXPECT_TRUE(moved->skipped.empty()) << moved->skipped.front().path << ": " << moved->skipped.front().reason;
    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    EXPECT_EQ(undone->done, 4u);
    EXPECT_EQ(library_snapshot(), before);
}

// The journal folder's batch folders, oldest first.
std::vector<std::string> batch_folders(const std::string& journal) {
    auto batches = list_plain_subfolders(journal);
    EXPECT_TRUE(batches.ok());
    std::vector<std::string> out = batches.ok() ? *batches : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
}

// A damaged, oversized or hostile journal of a newer batch is left as it is
// and named; the batches before it are still undone, and the move batch goes
// on beside it.
TEST_F(DuplicateBatches, DamagedJournalsLeaveTheOtherBatchesUndoable) {
    build_library();
    auto [groups, keepers] = scan_groups();
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", {groups[0]}, {keepers[0]}).ok());
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", {groups[1]}, {keepers[1]}).ok());
    const std::string journal = in_lib(".sorrelby-journal");
    const std::vector<std::string> real = batch_folders(journal);
    ASSERT_EQ(real.size(), 2u);

    // The newest real batch's journal damaged by hand.
    put(real[1].substr(lib.size() + 1) + "/moves.json", "[{\"Source\":");
    // Newer still: a journal over the size limit (as a million entries would
    // be), and one of valid entries past the entry limit.
    auto huge = journal_new_batch_folder(journal);
    ASSERT_TRUE(huge.ok());
    {
        std::FILE* f = std::fopen((*huge + "/moves.json").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kMovesFileLimit + 1)), 0);
        std::fclose(f);
    }
    auto many = journal_new_batch_folder(journal);
    ASSERT_TRUE(many.ok());
    {
        std::string text = "[";
        const std::string entry = "[\"" + in_lib("a.jpg") + "\",\"" + in_lib("Duplicates/a.jpg") + "\",\"" +
                                  in_lib("k.jpg") + "\",\"" + std::string(64, '0') + "\"]";
        for (std::size_t i = 0; i <= kMovesEntryLimit; ++i) text += (i ? "," : "") + entry;
        text += "]";
        put(many->substr(lib.size() + 1) + "/moves.json", text);
    }

    // The move batch goes on beside them, and says which it could not read.
    put("late/a.jpg", dup_test_bytes(50, 3000));
    put("late/b.jpg", dup_test_bytes(50, 3000));
    auto late = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, true}, CancelFlag{}, {});
    ASSERT_TRUE(late.ok());
    ASSERT_EQ(late->groups.size(), 1u);
    auto third = duplicates_move_batch(lib, "Duplicates", late->groups, {0});
    ASSERT_TRUE(third.ok()) << third.error().message;
    EXPECT_EQ(third->done, 1u);
    EXPECT_EQ(third->damaged.size(), 3u);
    auto undone_third = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone_third.ok());
    EXPECT_EQ(undone_third->done, 1u);
    EXPECT_TRUE(undone_third->damaged.empty()) << "the newest batch was readable";

    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    ASSERT_EQ(undone->damaged.size(), 3u);
    const std::pair<JournalDamageKind, std::string> told[] = {
        {JournalDamageKind::MovesTooLarge, *many + "/moves.json"},
        {JournalDamageKind::MovesTooLarge, *huge + "/moves.json"},
        {JournalDamageKind::MovesDamaged, real[1] + "/moves.json"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(undone->damaged[i].kind, told[i].first) << i;
        EXPECT_EQ(undone->damaged[i].file, told[i].second) << i;
    }
    // The older batch came back whole; the damaged one stays where it is.
    EXPECT_EQ(undone->done, groups[0].copies.size() - 1);
    EXPECT_EQ(files_in("Duplicates"), groups[1].copies.size() - 1);
    EXPECT_EQ(read(real[1].substr(root.size() + 1) + "/moves.json"), "[{\"Source\":");
}

// A damaged list of archive folders does not stop the root: the scan still
// leaves out the archive folders the journals name, and move and undo work.
TEST_F(DuplicateBatches, DamagedArchiveListDoesNotBlockTheRoot) {
    build_library();
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    ASSERT_TRUE(duplicates_move_batch(lib, "Old copies", {groups[0]}, {keepers[0]}).ok());
    const std::string list = in_lib(".sorrelby-journal/archive-folders.json");
    for (const std::string damage : {"[\"Old copies\",", "[\"CON\"]", "{\"a\":1}"}) {
        SCOPED_TRACE(damage);
        put(".sorrelby-journal/archive-folders.json", damage);
        auto r = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, true}, CancelFlag{}, {});
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_EQ(r->damaged.size(), 1u);
        EXPECT_EQ(r->damaged[0].kind, JournalDamageKind::ArchiveListDamaged);
        EXPECT_EQ(r->damaged[0].file, list);
        // "Old copies" is named by the journal: its copies are not found again.
        ASSERT_EQ(r->groups.size(), 1u);
        EXPECT_EQ(r->groups[0].hash, groups[1].hash);
    }
    auto moved = duplicates_move_batch(lib, "Duplicates", {groups[1]}, {keepers[1]});
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(moved->done, groups[1].copies.size() - 1);
    ASSERT_EQ(moved->damaged.size(), 1u);
    EXPECT_EQ(moved->damaged[0].kind, JournalDamageKind::ArchiveListDamaged);
    EXPECT_EQ(read("lib/.sorrelby-journal/archive-folders.json"), "{\"a\":1}") << "left for the user";
    for (int i = 0; i < 2; ++i) {
        auto undone = duplicates_undo_last_move(lib, "Duplicates");
        ASSERT_TRUE(undone.ok()) << undone.error().message;
        EXPECT_TRUE(undone->skipped.empty());
        EXPECT_EQ(undone->damaged.size(), 1u);
    }
    EXPECT_EQ(library_snapshot(), before);
}

TEST_F(DuplicateBatches, SelectionsRefusedAsAWhole) {
    build_library();
    auto [groups, keepers] = scan_groups();
    auto outside = groups;
    outside[0].copies[0].path = path("elsewhere.jpg");
    auto twice = groups;
    twice[1].copies[1] = twice[0].copies[1];
    const struct {
        const char* what;
        std::vector<DuplicateGroup> groups;
        std::vector<std::size_t> keepers;
        std::string error;
    } cases[] = {
        {"keeper missing", groups, {0}, "Select a keeper for every duplicate group"},
        {"keeper out of range", groups, {0, 5}, "Invalid keeper selection"},
        {"a file twice", twice, keepers, "A path appears more than once in the selection"},
        {"outside the root", outside, keepers, "Path is outside the expected folder"},
    };
    const std::string before = library_snapshot();
    for (const auto& c : cases) {
        auto moved = duplicates_move_batch(lib, "Duplicates", c.groups, c.keepers);
        ASSERT_FALSE(moved.ok()) << c.what;
        EXPECT_EQ(test::english(moved.error().message), c.error) << c.what;
        auto recycled = duplicates_recycle_batch(lib, "Duplicates", c.groups, c.keepers);
        ASSERT_FALSE(recycled.ok()) << c.what;
        EXPECT_EQ(test::english(recycled.error().message), c.error) << c.what;
    }
    EXPECT_EQ(library_snapshot(), before);
    EXPECT_FALSE(exists("lib/.sorrelby-journal"));
    auto bad_root = duplicates_move_batch(path("missing"), "Duplicates", groups, keepers);
    ASSERT_FALSE(bad_root.ok());
    EXPECT_EQ(test::english(bad_root.error().message), "Choose a media folder");
}

// Copies that moved into another folder of the root, were replaced by a link
// or emptied since the scan are each listed; the rest of the batch goes on.
TEST_F(DuplicateBatches, EachCopyIsCheckedAgainRightBeforeItMoves) {
    build_library();
    put("pair/a.jpg", dup_test_bytes(20, 3000));
    put("pair/b.jpg", dup_test_bytes(20, 3000));
    put("pair/c.jpg", dup_test_bytes(20, 3000));
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(::unlink(in_lib("video/old/clip.mp4").c_str()), 0);
    ASSERT_EQ(::symlink(in_lib("video/clip.mp4").c_str(), in_lib("video/old/clip.mp4").c_str()), 0);
    put("pair/b.jpg", "");
    ASSERT_EQ(::rename(in_lib("pair/c.jpg").c_str(), in_lib("pair/c2.jpg").c_str()), 0);
    auto moved = duplicates_move_batch(lib, "Duplicates", groups, keepers);
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->done, 4u);
    const std::vector<Skip> expected{
        {in_lib("pair/b.jpg"), "Expected an ordinary nonempty file", std::nullopt},
        {in_lib("pair/c.jpg"), "No such file or folder", std::nullopt},
        {in_lib("video/old/clip.mp4"), "Linked paths are skipped: " + in_lib("video/old/clip.mp4"), std::nullopt},
    };
    EXPECT_EQ(seen(moved->skipped), expected);
}

TEST_F(DuplicateBatches, RecycleThenRestoreFromTheTrash) {
    build_library();
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    auto recycled = duplicates_recycle_batch(lib, "Duplicates", groups, keepers);
    ASSERT_TRUE(recycled.ok()) << recycled.error().message;
    EXPECT_EQ(recycled->done, 5u);
    EXPECT_TRUE(recycled->skipped.empty());
    EXPECT_FALSE(exists("lib/.sorrelby-journal"));  // the Trash is the only way back
    std::vector<std::string> gone;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t i = 0; i < groups[g].copies.size(); ++i) {
            if (i == keepers[g]) continue;
            gone.push_back(groups[g].copies[i].path);
            EXPECT_FALSE(exists(gone.back().substr(root.size() + 1)));
        }
    }
    if (::access("/usr/bin/trash-list", X_OK) == 0) {
        const std::string listed = shell("trash-list 2>/dev/null");
        for (const auto& p : gone) {
            if (p.find('\xff') == std::string::npos) {
                EXPECT_NE(listed.find(p), std::string::npos) << listed;
            }
        }
    }
    for (const auto& p : gone) EXPECT_TRUE(platform::trash_restore(p).ok()) << p;
    EXPECT_EQ(library_snapshot(), before);
}

// The lock keeps a second batch off the root while one runs.
TEST_F(DuplicateBatches, SecondBatchOnTheSameRootIsRefused) {
    build_library();
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    auto held = journal_lock(in_lib(".sorrelby-journal"));
    ASSERT_TRUE(held.ok());
    auto moved = duplicates_move_batch(lib, "Duplicates", groups, keepers);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().kind, ErrorKind::WouldBlock);
    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(library_snapshot(), before);
    EXPECT_TRUE(list_plain_subfolders(in_lib(".sorrelby-journal"))->empty());
}

// Journals from before the journal folder existed: "Sorrelby Duplicates/<batch>"
// holds moves.json, the copies lie below "<batch>/files" at any depth. Undo
// brings them back (newest batch of both layouts first) and refuses a
// destination outside its own batch's files.
TEST_F(DuplicateBatches, UndoReadsTheOlderLayout) {
    const std::string a = dup_test_bytes(21, 3000), b = dup_test_bytes(22, 5000);
    put("2019/beach.jpg", a);
    put("2019/clip.mov", b);
    const std::string hash_a = *sha256_hex_of_slice(a, CancelFlag{});
    const std::string hash_b = *sha256_hex_of_slice(b, CancelFlag{});
    const std::string older = "Sorrelby Duplicates/2019-batch";
    put(older + "/files/2019/beach (copy).jpg", a);
    put(older + "/files/deep/er/clip.mov", b);
    // Another older batch's files are not this batch's.
    put("Sorrelby Duplicates/other/files/stray.jpg", a);
    const std::vector<JournalEntry> entries{
        {in_lib("restored/beach.jpg"), in_lib(older + "/files/2019/beach (copy).jpg"), in_lib("2019/beach.jpg"),
         hash_a, std::nullopt},
        {in_lib("фото/clip.mov"), in_lib(older + "/files/deep/er/clip.mov"), in_lib("2019/clip.mov"),
         hash_b, std::nullopt},
        {in_lib("stray.jpg"), in_lib("Sorrelby Duplicates/other/files/stray.jpg"), in_lib("2019/beach.jpg"),
         hash_a, std::nullopt},
    };
    ASSERT_TRUE(journal_write_moves(in_lib(older), entries, false).ok());
    ASSERT_FALSE(exists("lib/.sorrelby-journal"));
    // A newer move batch in the journal folder: undone first.
    put("2024/a.jpg", dup_test_bytes(23, 2000));
    put("2024/b.jpg", dup_test_bytes(23, 2000));
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(groups.size(), 1u) << "the older archive is not scanned";
    ASSERT_TRUE(duplicates_move_batch(lib, "Duplicates", groups, keepers).ok());

    auto newest = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(newest.ok()) << newest.error().message;
    EXPECT_EQ(newest->done, 1u);
    EXPECT_TRUE(exists("lib/2024/a.jpg") && exists("lib/2024/b.jpg"));
    EXPECT_FALSE(exists("lib/restored/beach.jpg"));

    auto older_undo = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(older_undo.ok()) << older_undo.error().message;
    EXPECT_EQ(older_undo->done, 2u);
    ASSERT_EQ(older_undo->skipped.size(), 1u);
    EXPECT_EQ(seen(older_undo->skipped[0]),
              (Skip{in_lib("stray.jpg"), "Journal destination is outside its archive", std::nullopt}));
    EXPECT_EQ(read("lib/restored/beach.jpg"), a);
    EXPECT_EQ(read("lib/фото/clip.mov"), b);
    EXPECT_FALSE(exists("lib/" + older + "/files/2019/beach (copy).jpg"));
    EXPECT_TRUE(exists("lib/Sorrelby Duplicates/other/files/stray.jpg"));
    // The refused entry stays in the older journal; nothing else does.
    auto left = journal_read_moves(in_lib(older));
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].source, in_lib("stray.jpg"));
}

// The older layout counts only as a real folder: a link of that name is not
// followed, and without a journal folder there is nothing to undo.
TEST_F(DuplicateBatches, LinkedOlderLayoutIsNotUndone) {
    const std::string a = dup_test_bytes(31, 3000);
    mkdirs("elsewhere/batch/files");
    put("../elsewhere/batch/files/x.jpg", a);
    ASSERT_TRUE(journal_write_moves(path("elsewhere/batch"),
                                    {{in_lib("x.jpg"), in_lib("Sorrelby Duplicates/batch/files/x.jpg"),
                                      in_lib("y.jpg"), std::string(64, '0'), std::nullopt}},
                                    false)
                    .ok());
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), in_lib("Sorrelby Duplicates").c_str()), 0);
    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    EXPECT_EQ(undone->done, 0u);
    EXPECT_FALSE(exists("lib/x.jpg"));
    EXPECT_FALSE(exists("lib/.sorrelby-journal"));
}

// SIGKILL in the middle of a move batch, then undo: every file is back.
TEST_F(DuplicateBatches, KilledMoveBatchIsUndoneCompletely) {
    // Many large copies, so that the batch takes long enough to be cut.
    for (int g = 0; g < 60; ++g) {
        const std::string bytes = dup_test_bytes(100 + g, 1 << 20);
        for (int c = 0; c < 4; ++c) put("set" + std::to_string(g) + "/copy" + std::to_string(c) + ".jpg", bytes);
    }
    const std::string before = library_snapshot();
    auto [groups, keepers] = scan_groups();
    ASSERT_EQ(groups.size(), 60u);
    const pid_t pid = ::fork();
    if (pid == 0) {
        (void)duplicates_move_batch(lib, "Duplicates", groups, keepers);
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    // Kill once some copies are in the archive, well before all 180 are.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (!exists("lib/Duplicates") || files_in("Duplicates") < 10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it could be killed";
    const std::size_t archived = files_in("Duplicates");
    EXPECT_GE(archived, 10u);
    EXPECT_LT(archived, 180u);

    auto undone = duplicates_undo_last_move(lib, "Duplicates");
    ASSERT_TRUE(undone.ok()) << undone.error().message;
    EXPECT_EQ(undone->done, archived);
    EXPECT_TRUE(undone->skipped.empty());
    EXPECT_EQ(library_snapshot(), before);
    // The killed batch's lock died with it: a new batch runs.
    auto [groups2, keepers2] = scan_groups();
    auto again = duplicates_move_batch(lib, "Duplicates", groups2, keepers2);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->done, 180u);
}

}  // namespace
}  // namespace varnwick
