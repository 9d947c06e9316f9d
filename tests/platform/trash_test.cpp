/*
 * Tests the encoding of paths in trash entries, then moves real files to the trash and back. A
 * trashed item becomes a pair, the item itself under "files" and an info file with its original
 * path and deletion date, and trash_restore finds the pair by that original path. Most of it
 * happens in the fixture's own tree; the last test needs a second file system and cleans up there
 * itself.
 */
#include "platform/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "domain/language.hpp"
#include "platform/file_ops.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;

namespace {
class Trash : public TempTree {
protected:
    std::string trash() const { return home + "/.local/share/Trash"; }
};
}  // namespace

TEST(TrashPath, PercentEncodingRoundTrips) {
    // Slashes stay, a space becomes %20, the two UTF-8 bytes of ф become %D1%84, and the percent
    // sign itself becomes %25 so that decoding is unambiguous.
    EXPECT_EQ(trash_encode_path("/a b/ф%.txt"), "/a%20b/%D1%84%25.txt");
    EXPECT_EQ(trash_decode_path("/a%20b/%D1%84%25.txt"), "/a b/ф%.txt");
    // Broken escapes are kept as they are: "zz" is not hexadecimal and "%4" lacks its second
    // digit.
    EXPECT_EQ(trash_decode_path("/bad%zz%4"), "/bad%zz%4");
}

TEST_F(Trash, MovesIntoHomeTrashWithInfoAndRestoresNewest) {
    write("docs привет.txt", "first");
    auto t = trash_move(path("docs привет.txt"));
    ASSERT_TRUE(t.ok()) << test::english(t.error());
    EXPECT_FALSE(exists("docs привет.txt"));
    EXPECT_EQ(t->files_path, trash() + "/files/docs привет.txt");
    FILE* f = fopen(t->info_path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[512] = {};
    fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string info = buf;
    // rfind with position 0 tests for a prefix; the date after it depends on the clock and is left
    // out.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + trash_encode_path(path("docs привет.txt")) + "\nDeletionDate=", 0), 0u)
        << info;

    // The same path trashed again gets a second entry; restore takes the newest.
    write("docs привет.txt", "second");
    auto t2 = trash_move(path("docs привет.txt"));
    ASSERT_TRUE(t2.ok());
    EXPECT_NE(t2->files_path, t->files_path);
    // Make the first entry older so that "newest" is decided by the date.
    std::string old =
        "[Trash Info]\nPath=" + trash_encode_path(path("docs привет.txt")) + "\nDeletionDate=2001-01-01T00:00:00\n";
    // Dates in the info file have whole seconds, so two entries made in quick succession could
    // tie.
    FILE* w = fopen(t->info_path.c_str(), "w");
    fputs(old.c_str(), w);
    fclose(w);
    ASSERT_TRUE(trash_restore(path("docs привет.txt")).ok());
    EXPECT_EQ(read("docs привет.txt"), "second");
    EXPECT_FALSE(name_exists(t2->info_path));

    // Occupied target: refused, the entry stays.
    auto busy = trash_restore(path("docs привет.txt"));
    // The file restored just now occupies the path. Once it is removed the older entry can still
    // be restored, which shows that the refusal did not use it up.
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(test::english(busy.error()), "a file with this name already exists at this location");
    ASSERT_TRUE(remove_file(path("docs привет.txt")).ok());
    ASSERT_TRUE(trash_restore(path("docs привет.txt")).ok());
    EXPECT_EQ(read("docs привет.txt"), "first");
    auto none = trash_restore(path("docs привет.txt.none"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(test::english(none.error()), "not found in Trash");
}

TEST_F(Trash, RestoreRecreatesTheFolderAndFoldersRoundTrip) {
    mkdirs("gone/sub");
    write("gone/sub/x", "x");
    ASSERT_TRUE(trash_move(path("gone/sub")).ok());
    // The parent folder goes too, so the restore has to create "gone" again before it can put
    // "sub" back.
    ASSERT_EQ(system(("rm -rf '" + path("gone") + "'").c_str()), 0);
    ASSERT_TRUE(trash_restore(path("gone/sub")).ok());
    EXPECT_EQ(read("gone/sub/x"), "x");
}

TEST_F(Trash, OtherVolumeUsesItsOwnTrashOrRefuses) {
    // /dev/shm is usually a file system of its own; skip where it is not.
    struct stat shm, tmp;
    // The two stat calls come first because || stops at the first true operand, so st_dev is read
    // only after both succeeded.
    if (stat("/dev/shm", &shm) != 0 || stat(root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    std::string own = "/dev/shm/.Trash-" + std::to_string(getuid());
    // The test deletes this folder at its end, so it must not start when a user's real trash is
    // there.
    if (name_exists(own)) GTEST_SKIP() << "a trash exists there already";
    test::TempFolder volume("test", "/dev/shm");
    // A destructor, so that the trash is removed even when an ASSERT leaves the test early.
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { test::remove_tree(path); }
    } own_trash{own};
    std::string item = volume / "a b";
    FILE* f = fopen(item.c_str(), "w");
    fputs("data", f);
    fclose(f);
    auto t = trash_move(item);
    ASSERT_TRUE(t.ok()) << test::english(t.error());
    EXPECT_EQ(t->files_path.rfind(own + "/files/", 0), 0u);
    // The path expected in the info file is the item's without its first nine characters,
    // "/dev/shm/".
    FILE* i = fopen(t->info_path.c_str(), "r");
    char buf[256] = {};
    fread(buf, 1, sizeof buf - 1, i);
    fclose(i);
    // Inside a volume trash the path is relative to the volume's top folder.
    EXPECT_NE(std::string(buf).find("Path=" + trash_encode_path(item.substr(9)) + "\n"), std::string::npos) << buf;
    EXPECT_TRUE(trash_restore(item).ok());
    EXPECT_TRUE(name_exists(item));

    // Where the volume's trash cannot be made (a file holds its name), the
    // item is refused and stays; it is never deleted instead.
    (void)!system(("rm -rf '" + own + "'").c_str());
    FILE* blocker = fopen(own.c_str(), "w");
    fclose(blocker);
    auto refused = trash_move(item);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(refused.error()), "no Trash can be used on this volume; the item was left in place");
    EXPECT_TRUE(name_exists(item));
}
