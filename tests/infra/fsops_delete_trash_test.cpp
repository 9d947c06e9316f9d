#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "domain/language.hpp"
#include "infra/fsops/delete.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"

using namespace varnwick;

namespace {

class FsopsDelete : public TempTree {
protected:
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
    ASSERT_EQ(symlink(path("keep").c_str(), path("doomed/sub/to-keep").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    write("single", "s");
    auto out = job_worker_delete(DeleteJob{{path("doomed"), path("dangling"), path("single")}})(progress);
    EXPECT_EQ(text_of(out), "Deleted: 3 items");
    EXPECT_EQ(progress.total, 7u);  // doomed, sub, file, ro, to-keep, dangling, single
    EXPECT_EQ(progress.done, 7u);
    EXPECT_FALSE(exists("doomed"));
    EXPECT_FALSE(exists("dangling"));
    EXPECT_EQ(read("keep/inside/precious"), "p");
}

TEST_F(FsopsDelete, CancelAndFailuresNameTheTopItem) {
    mkdirs("t/a");
    write("t/a/x", "x");
    progress.cancel.cancel();
    EXPECT_EQ(text_of(job_worker_delete(DeleteJob{{path("t")}})(progress)), "Cancelled");
    EXPECT_TRUE(exists("t/a/x"));
    progress = JobProgress();
    EXPECT_EQ(text_of(job_worker_delete(DeleteJob{{path("none")}})(progress)), "none: No such file or directory");
    if (geteuid() == 0) return;  // root may delete anything
    mkdirs("locked/in");
    write("locked/in/f", "f");
    chmod(path("locked/in").c_str(), 0555);
    progress = JobProgress();
    auto out = job_worker_delete(DeleteJob{{path("locked")}})(progress);
    EXPECT_EQ(text_of(out), "locked: Permission denied");
    EXPECT_TRUE(exists("locked/in/f"));
}

namespace {
class FsopsTrash : public FsopsDelete {};

}  // namespace

TEST_F(FsopsTrash, RecycleAndRestoreJobs) {
    write("a.txt", "a");
    mkdirs("Папка");
    write("Папка/b", "b");
    auto out = job_worker_recycle({path("a.txt"), path("Папка")})(progress);
    EXPECT_EQ(text_of(out), "Moved to Trash: 2 items");
    EXPECT_FALSE(exists("a.txt"));
    if (access("/usr/bin/trash-list", X_OK) == 0) {
        std::string listed = shell("trash-list 2>/dev/null");
        EXPECT_NE(listed.find(path("a.txt")), std::string::npos) << listed;
        EXPECT_NE(listed.find(path("Папка")), std::string::npos) << listed;
    }
    progress = JobProgress();
    out = job_worker_restore({path("a.txt"), path("Папка")})(progress);
    EXPECT_EQ(text_of(out), "Restored: 2 items");
    EXPECT_EQ(read("Папка/b"), "b");

    // Restore goes on past a failure and reports all of it.
    ASSERT_TRUE(job_worker_recycle({path("a.txt")})(progress).ok());
    write("c", "c");
    ASSERT_TRUE(job_worker_recycle({path("c")})(progress).ok());
    progress = JobProgress();
    out = job_worker_restore({path("a.txt"), path("gone.txt"), path("c")})(progress);
    EXPECT_EQ(text_of(out), "Restored: 2 items, failed: 1 (gone.txt: not found in Trash)");
    progress = JobProgress();
    out = job_worker_restore({path("gone.txt")})(progress);
    EXPECT_EQ(text_of(out), "Failed to restore gone.txt: not found in Trash");
    set_language(Language::Russian);
    progress = JobProgress();
    out = job_worker_restore({path("gone.txt")})(progress);
    EXPECT_EQ(text_of(out), "Не удалось восстановить gone.txt: не найдено в корзине");
}

TEST_F(FsopsTrash, RecycleStopsAtTheFirstFailure) {
    write("one", "1");
    write("three", "3");
    auto out = job_worker_recycle({path("one"), path("two"), path("three")})(progress);
    EXPECT_EQ(text_of(out), "two: No such file or directory");
    EXPECT_FALSE(exists("one"));
    EXPECT_TRUE(exists("three"));
    progress = JobProgress();
    progress.cancel.cancel();
    EXPECT_EQ(text_of(job_worker_recycle({path("three")})(progress)), "Cancelled");
    EXPECT_TRUE(exists("three"));
}

namespace {
// A mount made for one test and undone however the test ends.
struct Mount {
    std::string at;
    bool ok = false;
    Mount(const std::string& what, const std::string& where, const std::string& options) : at(where) {
        ok = system(("mount " + options + " '" + what + "' '" + where + "' 2>/dev/null").c_str()) == 0;
    }
    ~Mount() {
        if (ok) (void)!system(("umount '" + at + "'").c_str());
    }
};
}  // namespace

TEST_F(FsopsDelete, NeverEmptiesAFileSystemMountedInside) {
    mkdirs("tree/mnt");
    write("tree/own", "o");
    Mount m("none", path("tree/mnt"), "-t tmpfs");
    if (!m.ok) GTEST_SKIP() << "cannot mount here";
    write("tree/mnt/other-volume", "v");
    auto out = job_worker_delete(DeleteJob{{path("tree")}})(progress);
    EXPECT_EQ(text_of(out), "tree: another file system is mounted inside; nothing of it was deleted");
    EXPECT_EQ(read("tree/mnt/other-volume"), "v");
}

TEST_F(FsopsTrash, ARelativePathIsTakenFromTheCurrentFolder) {
    write("rel.txt", "r");
    ASSERT_EQ(chdir(root.c_str()), 0);
    auto out = job_worker_recycle({"rel.txt"})(progress);
    EXPECT_EQ(text_of(out), "Moved to Trash: 1 item");
    EXPECT_FALSE(exists("rel.txt"));
    EXPECT_TRUE(job_worker_restore({"rel.txt"})(progress).ok());
    EXPECT_EQ(read("rel.txt"), "r");
    ASSERT_EQ(chdir("/"), 0);
}
