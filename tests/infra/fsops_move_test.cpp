/*
 * Checks moving files and folders: plain renames, merges, refusals, undo, and moves between file
 * systems, which have to copy and then delete. The recurring rule is that a move that fails, is
 * cancelled or is killed leaves the source whole and an existing target unchanged. Direct worker
 * calls expose the undo records and allow cancelling in the middle, while run_job takes the full
 * route through the queue. Tests that need a second file system use /dev/shm or mount a small
 * tmpfs, and are skipped or shortened where that is impossible.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "domain/language.hpp"
#include "infra/fsops/move.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/fsops_job_run.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/test_isolation.hpp"

using namespace varnwick;

namespace {

class FsopsMove : public TempTree {
protected:
    // Starts with fresh progress, so afterwards progress.undo describes this move alone. Sources
    // are relative to the fixture's root; a destination starting with a slash is used as it is,
    // which lets a test name a folder on another volume.
    JobOutcome move(std::vector<std::string> sources, const std::string& dest, bool overwrite) {
        progress = JobProgress();
        for (auto& s : sources) s = path(s);
        return job_worker_move(MoveJob{sources, dest[0] == '/' ? dest : path(dest), overwrite})(progress);
    }
    // The file is read through standard input, so the output carries no file name and sums of
    // different paths can be compared.
    static std::string sha256(const std::string& file) { return shell("sha256sum < '" + file + "'"); }
    JobProgress progress;
};

// A writable folder on another file system, for moves that must copy.
std::optional<test::TempFolder> other_volume_dir(const std::string& root) {
    // Different device numbers mean that a rename between the two folders cannot work. Gives
    // nullopt when /dev/shm is missing, is not writable or is on the same device as root; callers
    // must handle that.
    struct stat shm, here;
    if (stat("/dev/shm", &shm) != 0 || stat(root.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        return std::nullopt;
    }
    return std::make_optional<test::TempFolder>("test", "/dev/shm");
}

}  // namespace

TEST_F(FsopsMove, RenamesLeaveUndoRecordsAndUndoPutsThemBack) {
    write("a", "1");
    mkdirs("d");
    write("d/x", "2");
    mkdirs("to");
    auto out = move({"a", "d"}, "to", false);
    EXPECT_EQ(text_of(out), "Moved: 2 items");
    // One record per renamed item, in the order of the sources, each with the old path and then
    // the new one.
    EXPECT_EQ(progress.undo, (std::vector<UndoRecord>{{path("a"), path("to/a")}, {path("d"), path("to/d")}}));
    EXPECT_EQ(read("to/d/x"), "2");

    // Undo in reverse order with each pair swapped; the folder the items
    // came from was removed meanwhile and is made again.
    mkdirs("gone");
    ASSERT_EQ(rename(path("to/a").c_str(), path("gone/a").c_str()), 0);
    ASSERT_EQ(rmdir(path("gone").c_str()), -1);  // still holds a
    // Each pair runs from where the item is now to where it should go. The folder again has never
    // existed, so the undo has to create it before it can place a there.
    UndoMoveJob undo{{{path("gone/a"), path("again/a")}, {path("to/d"), path("d")}}};
    progress = JobProgress();
    out = job_worker_undo_move(undo)(progress);
    EXPECT_EQ(text_of(out), "Moved: 2 items");
    EXPECT_EQ(read("again/a"), "1");
    EXPECT_EQ(read("d/x"), "2");

    // A former place that is taken again is skipped, never overwritten.
    write("back", "mine");
    write("moved", "theirs");
    progress = JobProgress();
    out = job_worker_undo_move(UndoMoveJob{{{path("moved"), path("back")}}})(progress);
    EXPECT_EQ(text_of(out), "Moved: 0 items, existing skipped: 1");
    EXPECT_EQ(read("back"), "mine");
}

TEST_F(FsopsMove, SkipsRefusesAndMerges) {
    write("f", "new");
    mkdirs("dst");
    write("dst/f", "old");
    EXPECT_EQ(text_of(move({"f"}, "dst", false)), "Moved: 0 items, existing skipped: 1");
    EXPECT_TRUE(progress.undo.empty());
    // Replacing a file by rename depends on the rights to its folder, not on the file's own mode,
    // so a read-only target is no obstacle once overwriting is allowed.
    chmod(path("dst/f").c_str(), 0444);
    EXPECT_EQ(text_of(move({"f"}, "dst", true)), "Moved: 1 item");
    EXPECT_EQ(read("dst/f"), "new");

    mkdirs("A/Sub");
    EXPECT_EQ(text_of(move({"A"}, "A/Sub", false)), "Cannot move “A” into itself");
    EXPECT_TRUE(exists("A/Sub"));

    // A file never replaces a folder, nor a folder a file.
    write("g", "file");
    mkdirs("box/g");
    write("box/g/keep", "k");
    EXPECT_EQ(text_of(move({"g"}, "box", true)), "g: Cannot replace the folder “g” with a file");
    EXPECT_EQ(read("box/g/keep"), "k");
    mkdirs("h");
    write("box/h", "file");
    EXPECT_EQ(text_of(move({"h"}, "box", true)), "h: Cannot replace the file “h” with a folder");
    EXPECT_EQ(read("box/h"), "file");

    // The same file under another name: refused, nothing is lost.
    write("one", "only copy");
    // Both names now lead to one file. Renaming one hard link onto another reports success and
    // does nothing, and copying then deleting could destroy the only content, so the case has to
    // be recognised beforehand.
    ASSERT_EQ(link(path("one").c_str(), path("box/one").c_str()), 0);
    // Here the folder is reached by another path: self/one is the source itself, though the two
    // paths differ as text.
    ASSERT_EQ(symlink(path(".").c_str(), path("self").c_str()), 0);
    EXPECT_EQ(text_of(move({"one"}, "box", true)), "Cannot move “one” into itself");
    EXPECT_EQ(text_of(move({"one"}, "self", true)), "Cannot move “one” into itself");
    EXPECT_EQ(read("one"), "only copy");

    // Folder onto folder with overwrite: merged, no undo record.
    mkdirs("m/X");
    write("m/X/a", "a");
    mkdirs("n/X");
    write("n/X/b", "b");
    EXPECT_EQ(text_of(move({"m/X"}, "n", true)), "Moved: 1 item");
    // A merged folder cannot be undone by moving it back, as n/X also holds b, which was there
    // before.
    EXPECT_TRUE(progress.undo.empty());
    EXPECT_EQ(read("n/X/a"), "a");
    EXPECT_EQ(read("n/X/b"), "b");
    EXPECT_FALSE(exists("m/X"));

    // A source that vanished counts as skipped.
    EXPECT_EQ(text_of(move({"nothing-here"}, "n", false)), "Moved: 0 items, existing skipped: 1");
}

TEST_F(FsopsMove, AcrossVolumesCopiesThenDeletesAndCancelKeepsTheSource) {
    auto other_volume = other_volume_dir(root);
    if (!other_volume) GTEST_SKIP() << "no second writable file system";
    const std::string& other = other_volume->path();
    mkdirs("tree/sub");
    write("tree/sub/a", "a");
    ASSERT_EQ(symlink("sub/a", path("tree/link").c_str()), 0);
    auto out = move({"tree"}, other, false);
    EXPECT_EQ(text_of(out), "Moved: 1 item");
    EXPECT_FALSE(exists("tree"));
    ASSERT_EQ(progress.undo.size(), 1u);
    EXPECT_EQ(progress.undo[0].source, path("tree"));
    EXPECT_EQ(progress.undo[0].destination, other + "/tree");
    // readlink does not end the text with a zero byte; the zeroed buffer does. The link must
    // arrive with its relative text unchanged, not as a copy of the file it points to.
    char target[64] = {};
    ASSERT_GT(readlink((other + "/tree/link").c_str(), target, sizeof target), 0);
    EXPECT_STREQ(target, "sub/a");

    write("big", std::string(20 << 20, 'b'));
    progress = JobProgress();
    // A copy of the flag still cancels the original, so the callback below can stop the running
    // job.
    CancelFlag cancel = progress.cancel;
    progress.repaint.attach([&] { cancel.cancel(); });
    // Every reading of the clock is one second later than the last, so a repaint that waits for
    // time to pass comes due without real waiting, and the first repaint cancels the copy.
    progress.now = [] {
        static auto t = std::chrono::steady_clock::now();
        t += std::chrono::seconds(1);
        return t;
    };
    // Calls the worker directly because the move helper would replace progress and with it the
    // callback and the clock set above.
    out = job_worker_move(MoveJob{{path("big")}, other, false})(progress);
    EXPECT_EQ(text_of(out), "Cancelled");
    EXPECT_EQ(read("big").size(), 20u << 20);
    // Nothing may stay under the final name, where a partial copy could be taken for the whole
    // file.
    EXPECT_NE(access((other + "/big").c_str(), F_OK), 0);
}

TEST_F(FsopsMove, OverwriteKeepsTheOldTargetUntilTheNewOneIsWhole) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    // The target folder is a small file system of its own: moves into it copy.
    mkdirs("small");
    // With 1 MiB of space the 3 MiB source cannot fit, so the copy fails part of the way through.
    test::TestMount small("none", path("small"), "-t tmpfs -o size=1m");
    ASSERT_TRUE(small.ok());
    write("small/f", "old target");
    const std::string old_target = sha256(path("small/f"));
    struct Case {
        const char* what;
        std::function<test::JobRun()> run;
        const char* text;  // nullptr: killed
    };
    const Case cases[] = {
        {"the disk fills up",
         [&] {
             return test::run_job(MoveJob{{path("f")}, path("small"), true});
         },
         "f: The disk is full"},
        {"the process is killed",
         [&] {
             // 256 << 10 is 262144 bytes, well under the 1 MiB volume, so the child dies while
             // writing and not because the disk is full. It runs in its own process and leaves no
             // outcome, hence the empty JobRun.
             EXPECT_TRUE(test::run_job_killed_after(MoveJob{{path("f")}, path("small"), true}, 256 << 10));
             return test::JobRun{};
         },
         nullptr},
    };
    write("f", std::string(3 << 20, 'n'));
    const std::string source = sha256(path("f"));
    for (const Case& c : cases) {
        auto out = c.run();
        if (c.text) {
            EXPECT_EQ(out.text, c.text) << c.what;
        }
        EXPECT_EQ(sha256(path("small/f")), old_target) << c.what;
        EXPECT_EQ(sha256(path("f")), source) << c.what;
    }
    // What the killed move left is swept by the next one, which succeeds.
    write("f", "new target");
    EXPECT_EQ(test::run_job(MoveJob{{path("f")}, path("small"), true}).text, "Moved: 1 item");
    EXPECT_EQ(read("small/f"), "new target");
    EXPECT_FALSE(exists("f"));
    // ls -A lists hidden names as well, so a temporary file left by the killed move would appear
    // next to f.
    EXPECT_EQ(shell("ls -A '" + path("small") + "'"), "f\n");
}

TEST_F(FsopsMove, OverwriteThatCannotFinishLeavesBothFiles) {
    VARNWICK_RUN_UNPRIVILEGED();
    auto other_volume = other_volume_dir(root);
    const std::string other = other_volume ? other_volume->path() : std::string();
    struct Case {
        const char* what;
        std::string target_folder;
        // source_mode is set on from/f and folder_mode on from. The first decides whether the file
        // can be read for a copy, the second whether it can be removed from its old place.
        mode_t source_mode, folder_mode;
        const char* text;
    };
    const Case cases[] = {
        {"unreadable, same volume", path("to"), 0000, 0755, nullptr},
        {"folder not writable, same volume", path("to"), 0644, 0555, "f: Permission denied"},
        {"unreadable, other volume", other, 0000, 0755, "f: Permission denied"},
        {"folder not writable, other volume", other, 0644, 0555, "f: Permission denied"},
    };
    for (const Case& c : cases) {
        if (c.target_folder.empty()) continue;  // no second file system here
        mkdirs("from");
        write("from/f", "new");
        mkdirs("to");
        (void)!system(("printf old > '" + c.target_folder + "/f'").c_str());
        chmod(path("from/f").c_str(), c.source_mode);
        chmod(path("from").c_str(), c.folder_mode);
        auto out = test::run_job(MoveJob{{path("from/f")}, c.target_folder, true});
        // Rights are restored before the checks, since an unreadable source could not be compared
        // and a locked folder could not be cleared for the next case.
        chmod(path("from").c_str(), 0755);
        chmod(path("from/f").c_str(), 0644);
        if (c.text) {
            EXPECT_EQ(out.text, c.text) << c.what;
            EXPECT_EQ(shell("cat '" + c.target_folder + "/f'"), "old") << c.what;
            EXPECT_EQ(read("from/f"), "new") << c.what;
        } else {
            // A rename does not read the file: the move simply happens.
            EXPECT_EQ(out.text, "Moved: 1 item") << c.what;
        }
        (void)!system(("rm -rf '" + path("from") + "' '" + c.target_folder + "/f'").c_str());
    }
}

TEST_F(FsopsMove, SourcesWithTheSameNameNeverReplaceEachOther) {
    mkdirs("a");
    mkdirs("b");
    mkdirs("to");
    write("a/same", "first");
    write("b/same", "second");
    // Overwriting applies to what was in the folder before the job. The second source meets the
    // file that the first has just brought, so it is skipped and stays in b.
    auto out = test::run_job(MoveJob{{path("a/same"), path("b/same")}, path("to"), true});
    EXPECT_EQ(out.text, "Moved: 1 item, existing skipped: 1");
    EXPECT_EQ(read("to/same"), "first");
    EXPECT_EQ(read("b/same"), "second");
}

TEST_F(FsopsMove, AcrossVolumesTheItemArrivesAsItWas) {
    auto other_volume = other_volume_dir(root);
    if (!other_volume) GTEST_SKIP() << "no second writable file system";
    const std::string other = other_volume->path();
    mkdirs("tree");
    write("tree/large", std::string(10 << 20, 'l'));
    if (system(("setfattr -n user.origin -v kept '" + path("tree/large") +
                "' 2>/dev/null && setfattr -n user.origin "
                "-v kept '" +
                path("tree") + "'")
                   .c_str()) != 0) {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set after the content is written, because writing would renew the modification time. A date
    // far in the past cannot be mistaken for the time of the copy.
    utimensat(AT_FDCWD, path("tree/large").c_str(), old, 0);
    // Run from inside the parent folder, so the names printed are relative and the same command
    // gives identical text on both volumes.
    const std::string before = shell("cd '" + root + "' && getfattr -R -d tree; stat -c '%n %a %Y' tree/large");
    ASSERT_EQ(test::run_job(MoveJob{{path("tree")}, other, false}).text, "Moved: 1 item");
    EXPECT_EQ(shell("cd '" + other + "' && getfattr -R -d tree; stat -c '%n %a %Y' tree/large"), before);
}
