/*
 * Exercises the delete, recycle and restore jobs against a real temporary folder tree. Some tests
 * call the worker directly with the fixture's progress object, to read counters or cancel
 * beforehand; others go through run_job, which adds the queue, validation and the runner's thread.
 * Expectations cover both the message shown and what is left on disk. Tests that depend on denied
 * permissions run unprivileged, and tests that mount something are skipped when no private mount
 * namespace can be had.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "domain/language.hpp"
#include "infra/fsops/delete.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/fsops_job_run.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/test_isolation.hpp"

using namespace varnwick;

namespace {

class FsopsDelete : public TempTree {
protected:
    // Handed to the workers by reference and kept between calls in one test, so a test that runs
    // several jobs assigns a new JobProgress where old counters or a set cancel flag would matter.
    JobProgress progress;
};

}  // namespace

TEST_F(FsopsDelete, RemovesTreesButNeverWhatLinksPointTo) {
    mkdirs("keep/inside");
    write("keep/inside/precious", "p");
    mkdirs("doomed/sub");
    write("doomed/sub/file", "f");
    write("doomed/ro", "r");
    chmod(path("doomed/ro").c_str(), 0444);
    // The link leads out of the doomed tree to a folder with contents. If the walk followed it,
    // keep/inside/precious would be deleted too.
    ASSERT_EQ(symlink(path("keep").c_str(), path("doomed/sub/to-keep").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    write("single", "s");
    auto out = job_worker_delete(DeleteJob{{path("doomed"), path("dangling"), path("single")}})(progress);
    EXPECT_EQ(text_of(out), "Deleted: 3 items");
    // The message counts the three requested items, while progress counts every entry in them. A
    // link is one entry: walking through to-keep would add inside and precious and make it 9.
    EXPECT_EQ(progress.total, 7u);  // doomed, sub, file, ro, to-keep, dangling, single
    EXPECT_EQ(progress.done, 7u);
    EXPECT_FALSE(exists("doomed"));
    EXPECT_FALSE(exists("dangling"));
    EXPECT_EQ(read("keep/inside/precious"), "p");
}

TEST_F(FsopsDelete, CancelAndFailuresNameTheTopItem) {
    mkdirs("t/a");
    write("t/a/x", "x");
    // Cancelling before the start shows that the flag is looked at before the first removal, so
    // even the deepest file survives.
    progress.cancel.cancel();
    EXPECT_EQ(text_of(job_worker_delete(DeleteJob{{path("t")}})(progress)), "Cancelled");
    EXPECT_TRUE(exists("t/a/x"));
    // The cancel flag is still set in the old object; with it the next job would end as cancelled
    // instead of reaching the missing file.
    progress = JobProgress();
    EXPECT_EQ(text_of(job_worker_delete(DeleteJob{{path("none")}})(progress)), "none: No such file or folder");
}

TEST_F(FsopsDelete, FoldersWithoutPermissionsInsideTheTreeAreOpenedUp) {
    // Root passes permission checks whatever the mode bits say, so the modes below would deny
    // nothing to it.
    VARNWICK_RUN_UNPRIVILEGED();
    // As a read-only file is deleted after its mark is cleared, a folder of
    // the tree that the user may not change or list gets the permission first.
    for (const char* mode : {"0555", "0000", "0444"}) {
        mkdirs("locked/in/deeper");
        write("locked/in/f", "f");
        write("locked/in/deeper/g", "g");
        // The folder is locked only after it is filled, since its own files could not be written
        // otherwise. 0555 lets the user list but not change it, 0444 shows names but does not let
        // them be reached, and 0000 denies both.
        ASSERT_EQ(system(("chmod " + std::string(mode) + " '" + path("locked/in") + "'").c_str()), 0);
        auto out = test::run_job(DeleteJob{{path("locked")}});
        EXPECT_EQ(out.text, "Deleted: 1 item") << mode;
        EXPECT_FALSE(exists("locked")) << mode;
    }
    // The folder that holds the item is not the user's to change.
    mkdirs("fixed");
    write("fixed/f", "f");
    // Removing a file needs write permission on its folder. Here that folder lies outside the
    // requested item, so the job must leave its mode alone and fail, unlike the locked folder
    // above, which was part of the tree.
    chmod(path("fixed").c_str(), 0555);
    EXPECT_EQ(test::run_job(DeleteJob{{path("fixed/f")}}).text, "f: Permission denied");
    EXPECT_TRUE(exists("fixed/f"));
}

namespace {
class FsopsTrash : public FsopsDelete {};

}  // namespace

TEST_F(FsopsTrash, RecycleAndRestoreJobs) {
    write("a.txt", "a");
    mkdirs("Папка");
    write("Папка/b", "b");
    // A file and a non-empty folder in one job. The Cyrillic name checks that the path recorded in
    // the Trash survives being written and read back.
    auto out = job_worker_recycle({path("a.txt"), path("Папка")})(progress);
    EXPECT_EQ(text_of(out), "Moved to Trash: 2 items");
    EXPECT_FALSE(exists("a.txt"));
    // An independent reader of the Trash confirms the entries where it is installed; elsewhere the
    // test relies on the restore below.
    if (access("/usr/bin/trash-list", X_OK) == 0) {
        std::string listed = shell("trash-list 2>/dev/null");
        EXPECT_NE(listed.find(path("a.txt")), std::string::npos) << listed;
        EXPECT_NE(listed.find(path("Папка")), std::string::npos) << listed;
    }
    progress = JobProgress();
    // Items are asked for by the path they had before, not by their name inside the Trash.
    out = job_worker_restore({path("a.txt"), path("Папка")})(progress);
    EXPECT_EQ(text_of(out), "Restored: 2 items");
    EXPECT_EQ(read("Папка/b"), "b");

    // Restore goes on past a failure and reports all of it.
    ASSERT_TRUE(job_worker_recycle({path("a.txt")})(progress).ok());
    write("c", "c");
    ASSERT_TRUE(job_worker_recycle({path("c")})(progress).ok());
    progress = JobProgress();
    // The failing path stands in the middle, so the restored c proves that the job went on: 2
    // restored, 1 failed.
    out = job_worker_restore({path("a.txt"), path("gone.txt"), path("c")})(progress);
    EXPECT_EQ(text_of(out), "Restored: 2 items, failed: 1 (gone.txt: not found in Trash)");
    EXPECT_EQ(russian_text_of(out), "Восстановлено: 2 элемента, не удалось: 1 (gone.txt: не найдено в корзине)");
    progress = JobProgress();
    // With a single path there is nothing to count, so the message has a wording of its own.
    out = job_worker_restore({path("gone.txt")})(progress);
    EXPECT_EQ(text_of(out), "Failed to restore gone.txt: not found in Trash");
    EXPECT_EQ(russian_text_of(out), "Не удалось восстановить gone.txt: не найдено в корзине");
}

TEST_F(FsopsTrash, RecycleStopsAtTheFirstFailure) {
    write("one", "1");
    write("three", "3");
    // The second path does not exist. The first item is already in the Trash by then and stays
    // there, and the third is not touched; restore, by contrast, carries on past a failure.
    auto out = job_worker_recycle({path("one"), path("two"), path("three")})(progress);
    EXPECT_EQ(text_of(out), "two: No such file or folder");
    EXPECT_FALSE(exists("one"));
    EXPECT_TRUE(exists("three"));
    progress = JobProgress();
    progress.cancel.cancel();
    EXPECT_EQ(text_of(job_worker_recycle({path("three")})(progress)), "Cancelled");
    EXPECT_TRUE(exists("three"));
}

TEST_F(FsopsDelete, NeverEntersAnotherMountInside) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    mkdirs("outside/inner");
    write("outside/inner/precious", "p");
    struct Case {
        const char* what;
        std::string source, options;
    };
    // Another file system, and a folder of this one mounted a second time.
    const Case cases[] = {{"tmpfs", "none", "-t tmpfs"}, {"bind mount", path("outside"), "--bind"}};
    for (const Case& c : cases) {
        mkdirs("tree/mnt");
        write("tree/own", "o");
        test::TestMount m(c.source, path("tree/mnt"), c.options);
        ASSERT_TRUE(m.ok()) << c.what;
        // Written after mounting, because the mount hides whatever the folder held before. The
        // bind mount needs no file: it already shows the contents of outside.
        if (c.options != "--bind") write("tree/mnt/precious", "v");
        auto out = test::run_job(DeleteJob{{path("tree")}});
        EXPECT_EQ(out.text, "tree: another file system is mounted inside; nothing of it was deleted") << c.what;
        // Only one of the two paths exists in each case: inner/precious through the bind mount,
        // precious on the tmpfs.
        EXPECT_TRUE(exists("tree/mnt/inner/precious") || exists("tree/mnt/precious")) << c.what;
        // The mount point itself is refused as well.
        EXPECT_FALSE(test::run_job(DeleteJob{{path("tree/mnt")}}).ok) << c.what;
    }
    EXPECT_EQ(read("outside/inner/precious"), "p");
}

TEST_F(FsopsTrash, ARelativePathIsTakenFromTheCurrentFolder) {
    write("rel.txt", "r");
    ASSERT_EQ(chdir(root.c_str()), 0);
    auto out = job_worker_recycle({"rel.txt"})(progress);
    EXPECT_EQ(text_of(out), "Moved to Trash: 1 item");
    EXPECT_FALSE(exists("rel.txt"));
    // Restore resolves the relative path against the current folder too, so the test must not
    // leave root before this call.
    EXPECT_TRUE(job_worker_restore({"rel.txt"})(progress).ok());
    EXPECT_EQ(read("rel.txt"), "r");
    // The current folder belongs to the whole process; going back to / keeps later tests from
    // starting inside this temporary tree.
    ASSERT_EQ(chdir("/"), 0);
}

namespace {
class FsopsTrashEdges : public FsopsDelete {
protected:
    // Lets the tests edit the Trash behind the program's back: items lie in files, and their
    // original path and deletion date in info.
    std::string trash() const { return home + "/.local/share/Trash"; }
};
}  // namespace

TEST_F(FsopsTrashEdges, RestoreTakesTheNewestEvenWithinOneSecond) {
    const char* contents[] = {"1", "2", "3", "4", "5"};
    for (const char* content : contents) {
        write("same", content);
        ASSERT_TRUE(test::run_job(RecycleJob{{path("same")}}).ok);
    }
    // All within one second, as the recorded dates say (the info files keep
    // their own times, which tell the order).
    ASSERT_EQ(system(("cd '" + trash() +
                      "/info' && for f in *; do t=$(stat -c %.9Y \"$f\"); sed -i "
                      "'s/^DeletionDate=.*/DeletionDate=2024-05-06T07:08:09/' \"$f\"; touch -d \"@$t\" \"$f\"; done")
                         .c_str()),
              0);
    // Newest first: \"5\" comes back first and \"1\" last. Each restored file is unlinked so that
    // the next restore finds its place free.
    for (int i = 4; i >= 0; --i) {
        ASSERT_EQ(test::run_job(RestoreFromRecycleBinJob{{path("same")}}).text, "Restored: 1 item") << i;
        EXPECT_EQ(read("same"), contents[i]);
        ASSERT_EQ(unlink(path("same").c_str()), 0);
    }
}

TEST_F(FsopsTrashEdges, RestoreFallsBackToTheNewestEntryThatStillHasItsItem) {
    for (const char* content : {"older", "newer"}) {
        write("same", content);
        ASSERT_TRUE(test::run_job(RecycleJob{{path("same")}}).ok);
    }
    // Another program emptied the newer entry's item but left its info file.
    ASSERT_EQ(system(("cd '" + trash() +
                      "' && sed -i 's/^DeletionDate=.*/DeletionDate=2030-01-01T00:00:00/' "
                      "info/same.2.trashinfo && rm files/same.2")
                         .c_str()),
              0);
    EXPECT_EQ(test::run_job(RestoreFromRecycleBinJob{{path("same")}}).text, "Restored: 1 item");
    EXPECT_EQ(read("same"), "older");
}

TEST_F(FsopsTrashEdges, LongestNamesGoToTheTrashAndBack) {
    // 255 bytes is the usual limit for a name, so adding .trashinfo for the info file would exceed
    // it and the stored name has to be shorter. Both names share their first 250 characters, so
    // shortened forms may collide as well.
    const std::string name(255, 'x');
    const std::string other = std::string(250, 'x') + ".long";
    for (const std::string& n : {name, other, name}) {
        // The content is the last five characters of the name, which tells the two items apart
        // after the restore.
        write(n, n.substr(250));
        ASSERT_EQ(test::run_job(RecycleJob{{path(n)}}).text, "Moved to Trash: 1 item") << n.size();
    }
    EXPECT_EQ(test::run_job(RestoreFromRecycleBinJob{{path(name), path(other)}}).text, "Restored: 2 items");
    EXPECT_EQ(read(name), "xxxxx");
    EXPECT_EQ(read(other), ".long");
}

TEST_F(FsopsTrashEdges, AMountPointIsRefusedBeforeAnythingIsMade) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    mkdirs("volume");
    test::TestMount m("none", path("volume"), "-t tmpfs");
    ASSERT_TRUE(m.ok());
    // ls -A also lists hidden names, so a Trash folder made in root before the refusal would show
    // up in the comparison.
    const std::string before = shell("ls -A '" + root + "'");
    auto out = test::run_job(RecycleJob{{path("volume")}});
    EXPECT_EQ(out.text, "volume: a mount point cannot be moved to the Trash");
    EXPECT_EQ(shell("ls -A '" + root + "'"), before);
}

TEST_F(FsopsTrashEdges, ATrashTheUserCannotWriteRefusesAndKeepsTheItem) {
    VARNWICK_RUN_UNPRIVILEGED();
    mkdirs("home/.local/share/Trash/files");
    mkdirs("home/.local/share/Trash/info");
    // New entries are refused in files but still accepted in info. An info file written before the
    // failed move must therefore be removed again, which the last check confirms.
    chmod(path("home/.local/share/Trash/files").c_str(), 0555);
    write("keep", "k");
    auto out = test::run_job(RecycleJob{{path("keep")}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "keep: Permission denied");
    EXPECT_EQ(read("keep"), "k");
    EXPECT_EQ(shell("ls -A '" + path("home/.local/share/Trash/info") + "'"), "");
}
