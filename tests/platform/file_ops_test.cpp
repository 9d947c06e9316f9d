/*
 * Exercises the file operations on real files in a fresh folder per test: renaming, path text,
 * making folders, opening, copying and extended attributes. The copy tests follow one path: a
 * source is opened with the checks of open_regular_for_read, a temporary file is created beside
 * it, and copy_content moves the data in pieces while calling back into the test. Those callbacks
 * count the work, cancel it or change the source midway. Results are read back through the
 * fixture's own helpers.
 */
#include "platform/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops_temp.hpp"
#include "platform/temp_files.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::platform;

namespace {
class FileOps : public TempTree {};
}  // namespace

TEST_F(FileOps, NoReplaceRenameNeverReplaces) {
    write("a", "A");
    write("b", "B");
    // Both files are checked afterwards: a refused rename must leave the source in place as well
    // as the target.
    auto s = rename_noreplace(path("a"), path("b"));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(read("a"), "A");
    EXPECT_EQ(read("b"), "B");
    // A name that differs only in case is a different name here.
    write("IMG.JPG", "big");
    write("img.jpg", "small");
    // Both spellings exist as separate files here, so the rename meets a name that is taken and
    // has to be refused.
    EXPECT_FALSE(rename_noreplace(path("IMG.JPG"), path("img.jpg")).ok());
    EXPECT_EQ(read("img.jpg"), "small");
    ASSERT_TRUE(rename_noreplace(path("a"), path("c")).ok());
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(read("c"), "A");
}

TEST_F(FileOps, PathHelpers) {
    struct Case {
        const char* in;
        const char* parent;
        const char* name;
    };
    // A trailing slash is ignored, so "/a/b/" gives "/a" and "b". The root has neither parent nor
    // name, and the parent of a bare relative name is empty, not ".".
    for (const Case& c : {Case{"/a/b", "/a", "b"}, Case{"/a", "/", "a"}, Case{"/", "", ""}, Case{"/a/b/", "/a", "b"},
                          Case{"rel", "", "rel"}}) {
        EXPECT_EQ(parent_of(c.in), c.parent) << c.in;
        EXPECT_EQ(last_component(c.in), c.name) << c.in;
    }
    EXPECT_EQ(join_path("/", "x"), "/x");
    EXPECT_EQ(join_path("/a", "x"), "/a/x");
    // "." is dropped, "b/.." cancels out and "//" counts as one slash, which leaves /a/c/d. The
    // test creates none of these folders.
    EXPECT_EQ(*absolute_path("/a/./b/../c//d"), "/a/c/d");
    // A relative path is resolved against the current folder, which belongs to the whole process.
    // It is set back to "/" below so that later tests do not run inside a folder that is gone.
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(*absolute_path("x/y"), root + "/x/y");
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileOps, MakeDirsCreatesParentsAndRefusesAFile) {
    ASSERT_TRUE(make_dirs(path("x/y/z")).ok());
    // Making folders that already exist is a success, not an AlreadyExists error.
    EXPECT_TRUE(make_dirs(path("x/y/z")).ok());
    write("f", "");
    EXPECT_FALSE(make_dirs(path("f/sub")).ok());
}

TEST_F(FileOps, CopyContentKeepsHolesAndBytes) {
    // A sparse file: data, a 3 MiB hole, data, and a trailing hole.
    int fd = open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Four bytes go to offset 0 and four to 3 MiB, then the file is extended to 5 MiB. Its size is
    // 5,242,880, of which eight bytes were written.
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, 3 << 20), 4);
    ASSERT_EQ(ftruncate(fd, 5 << 20), 0);
    close(fd);
    auto in = open_regular_for_read(path("sparse"), std::nullopt);
    ASSERT_TRUE(in.ok());
    auto tmp = create_temp_file(root, "sparse", 0644);
    ASSERT_TRUE(tmp.ok());
    std::uint64_t pieces = 0, bytes = 0;
    ASSERT_TRUE(copy_content(
                    in->get(), tmp->fd.get(), 1 << 20,
                    [&](std::uint64_t) {
                        ++pieces;
                        return Status{};
                    },
                    [&](std::uint64_t n) {
                        bytes += n;
                        return Status{};
                    })
                    .ok());
    // 5 MiB in pieces of 1 MiB makes five calls. The holes count as progress too, so the byte
    // total reaches the full file size.
    EXPECT_EQ(pieces, 5u);
    EXPECT_EQ(bytes, 5u << 20);
    // read() takes a path relative to the root, so the root and its slash are cut off.
    EXPECT_EQ(read("sparse"), read(tmp->path.substr(root.size() + 1)));
    struct stat st;
    ASSERT_EQ(fstat(tmp->fd.get(), &st), 0);
    // st_blocks counts units of 512 bytes. A copy that wrote out the zeros would take about 5 MiB
    // on disk instead of less than 1 MiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);  // the holes stayed holes
    EXPECT_NE(last_component(tmp->path).find(".sparse.varnwick-"), std::string::npos);
}

TEST_F(FileOps, CopyContentStopsWhenTheHookSaysSo) {
    write("big", std::string(3 << 20, 'x'));
    auto in = open_regular_for_read(path("big"), std::nullopt);
    auto tmp = create_temp_file(root, "big", 0644);
    int calls = 0;
    // The hook lets the first piece pass and cancels at the second. Its error must come back as a
    // cancellation, so that callers can tell it from a real failure. The progress callback may be
    // null.
    auto s = copy_content(
        in->get(), tmp->fd.get(), 1 << 20,
        [&](std::uint64_t) { return ++calls == 2 ? Status(cancelled_error()) : Status{}; }, nullptr);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is_cancelled());
}

TEST_F(FileOps, OpenForReadRefusesFifosLinksAndSwappedFiles) {
    // A plain open of a FIFO for reading waits for a writer. None exists here, so this test would
    // hang if the open did not avoid that.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(open_regular_for_read(path("fifo"), std::nullopt).ok());
    write("f", "1");
    ASSERT_EQ(symlink(path("f").c_str(), path("link").c_str()), 0);
    EXPECT_FALSE(open_regular_for_read(path("link"), std::nullopt).ok());
    // The identity is taken before opening and handed over as the expected one. "f" and "g" both
    // hold one byte, so their size cannot tell them apart.
    auto id = identity_of(*stat_path(path("f")));
    EXPECT_TRUE(open_regular_for_read(path("f"), id).ok());
    write("g", "2");
    EXPECT_FALSE(open_regular_for_read(path("g"), id).ok());
}

TEST_F(FileOps, ExtendedAttributesRoundTrip) {
    write("f", "");
    int fd = open(path("f").c_str(), O_RDWR);
    auto s = set_xattr(fd, "user.varnwick.test", "value");
    close(fd);
    // Only a file system without user attributes skips the test. Any other error fails it below.
    if (!s.ok() && s.error().kind == ErrorKind::Unsupported) GTEST_SKIP() << "no user xattrs here";
    ASSERT_TRUE(s.ok()) << test::english(s.error());
    // The first star unwraps the result and the second the optional value. A missing attribute is
    // therefore a successful call with no value, as the next check shows.
    EXPECT_EQ(**get_xattr(path("f"), "user.varnwick.test"), "value");
    EXPECT_FALSE(get_xattr(path("f"), "user.varnwick.none")->has_value());
}

TEST_F(FileOps, ASourceThatShrinksIsAFailureNotAShortCopy) {
    write("shrinking", std::string(4 << 20, 's'));
    auto in = open_regular_for_read(path("shrinking"), std::nullopt);
    auto tmp = create_temp_file(root, "shrinking", 0644);
    int pieces = 0;
    auto s = copy_content(
        in->get(), tmp->fd.get(), 1 << 20,
        [&](std::uint64_t) {
            // Another program cuts the file while it is being copied.
            if (++pieces == 2) {
                // One piece of 1 MiB has been copied by now, and the file is cut to exactly that.
                // The copy expected 4 MiB, so finding the end here must be an error and not a
                // finished copy.
                EXPECT_EQ(truncate(path("shrinking").c_str(), 1 << 20), 0);
            }
            return Status{};
        },
        nullptr);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::UnexpectedEof);
}
