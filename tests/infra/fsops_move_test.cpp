#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "domain/language.hpp"
#include "infra/fsops/move.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"

using namespace varnwick;

namespace {

class FsopsMove : public TempTree {
protected:
    JobOutcome move(std::vector<std::string> sources, const std::string& dest, bool overwrite) {
        progress = JobProgress();
        for (auto& s : sources) s = path(s);
        return job_worker_move(MoveJob{sources, dest[0] == '/' ? dest : path(dest), overwrite})(progress);
    }
    JobProgress progress;
};

// A writable folder on another file system, for moves that must copy.
std::optional<test::TempFolder> other_volume_dir(const std::string& root) {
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
    EXPECT_EQ(progress.undo, (std::vector<UndoRecord>{{path("a"), path("to/a")}, {path("d"), path("to/d")}}));
    EXPECT_EQ(read("to/d/x"), "2");

    // Undo in reverse order with each pair swapped; the folder the items
    // came from was removed meanwhile and is made again.
    mkdirs("gone");
    ASSERT_EQ(rename(path("to/a").c_str(), path("gone/a").c_str()), 0);
    ASSERT_EQ(rmdir(path("gone").c_str()), -1);  // still holds a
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
    ASSERT_EQ(link(path("one").c_str(), path("box/one").c_str()), 0);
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
    char target[64] = {};
    ASSERT_GT(readlink((other + "/tree/link").c_str(), target, sizeof target), 0);
    EXPECT_STREQ(target, "sub/a");

    write("big", std::string(20 << 20, 'b'));
    progress = JobProgress();
    CancelFlag cancel = progress.cancel;
    progress.repaint.attach([&] { cancel.cancel(); });
    progress.now = [] {
        static auto t = std::chrono::steady_clock::now();
        t += std::chrono::seconds(1);
        return t;
    };
    out = job_worker_move(MoveJob{{path("big")}, other, false})(progress);
    EXPECT_EQ(text_of(out), "Cancelled");
    EXPECT_EQ(read("big").size(), 20u << 20);
    EXPECT_NE(access((other + "/big").c_str(), F_OK), 0);
}
