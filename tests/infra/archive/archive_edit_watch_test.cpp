#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "domain/language.hpp"
#include "infra/archive/archive_edit_watch.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/content_hash.hpp"

using namespace varnwick;
using namespace varnwick::test;
using Kind = ArchiveEditMessage::Kind;

namespace {

std::string sha256_of(std::string_view bytes) { return sha256_hex_of_slice(bytes, CancelFlag()).value(); }

class ArchiveEditWatchTest : public ArchiveTest {
protected:
    // The next message within `wait`, or nothing.
    std::optional<ArchiveEditMessage> next(ArchiveEditWatch& watch, std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (auto m = watch.messages.try_recv()) return m;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }
    // A save as most editors make it: the new content written beside the
    // copy, then put in its place, so that the watch never sees it half
    // written. (Truncating and writing in place raced the watch's interval
    // whenever this thread paused in between on a loaded machine.)
    void save(std::string_view rel, std::string_view bytes) const {
        const std::string aside = std::string(rel) + ".saving";
        write(aside, bytes);
        ASSERT_EQ(::rename(path(aside).c_str(), path(rel).c_str()), 0);
    }
    const ArchiveEditTiming fast{std::chrono::milliseconds(150)};
    // Generous on a loaded machine: reports wait for `settle`, silence is
    // checked over `quiet` (several intervals).
    const std::chrono::milliseconds settle{5000};
    const std::chrono::milliseconds quiet{1000};
};

// The watch reports the copy's content when opened, then each settled new
// content once: not a save of the same bytes, not a copy still being written,
// not a deleted copy.
TEST_F(ArchiveEditWatchTest, ReportsEachSettledNewContentOnce) {
    write("tree/notes.txt", "first\n");
    tool({"zip", "-q", "-r", "../a.zip", "."}, "tree");
    write("copy/notes.txt", "first\n");
    const std::string copy = path("copy/notes.txt");
    if (::setxattr(copy.c_str(), "user.varnwick-probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    ::removexattr(copy.c_str(), "user.varnwick-probe");
    ArchiveEditWatch watch =
        start_archive_edit_worker(path("a.zip") + "/notes.txt", copy, RepaintNotifier(), std::string("true"), fast);
    auto opened = next(watch, settle);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->kind, Kind::Opened) << opened->text;
    EXPECT_EQ(opened->text, sha256_of("first\n"));

    // Saved again with the same content: a new time, nothing to report.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    save("copy/notes.txt", "first\n");
    EXPECT_FALSE(next(watch, quiet));

    // Two changes in quick succession: one report, of the second.
    save("copy/notes.txt", "second\n");
    save("copy/notes.txt", "second and third\n");
    auto changed = next(watch, settle);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, Kind::Changed);
    EXPECT_EQ(changed->text, sha256_of("second and third\n"));
    EXPECT_FALSE(next(watch, quiet));

    // Back to the first content: reported (the interface drops it as equal
    // to what the archive holds).
    save("copy/notes.txt", "first\n");
    changed = next(watch, settle);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->text, sha256_of("first\n"));

    std::remove(copy.c_str());
    EXPECT_FALSE(next(watch, quiet));
}

TEST_F(ArchiveEditWatchTest, ACopyThatIsNoRegularFileFails) {
    mkdirs("copy/folder");
    ArchiveEditWatch watch = start_archive_edit_worker(path("a.zip") + "/folder", path("copy/folder"),
                                                       RepaintNotifier(), std::string("true"), fast);
    auto failed = next(watch, settle);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Kind::Failed);
    // Said in the interface language, as the other failures are.
    EXPECT_EQ(word(Language::English, failed->failure), "invalid input parameter");
    EXPECT_EQ(word(Language::Russian, failed->failure), "недопустимое имя");
}

}  // namespace
