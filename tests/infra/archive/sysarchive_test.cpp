/*
 * Lists and reads archives through SystemArchiveReader and SystemArchiveCursor, using archives
 * made by outside tools or byte by byte by the fixtures. A test first collects the members with
 * list(), then hands that listing to read_at(), which positions a cursor by index and reads the
 * data to its end. The cursor is given the listed member as well as its index, so a listing has to
 * be taken before the cursor can be used. The tests cover solid blocks, skipped links, warnings,
 * locale, backward seeks, changed archives and cancelling.
 */
#include <clocale>
#include <filesystem>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/sysarchive.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

// The skipped count is passed by reference to each next_member call, so it starts at zero and ends
// as the total for the whole archive.
struct Listed {
    std::vector<ArchiveMember> members;
    std::uint64_t skipped = 0;
};

// Loops until next_member gives an empty optional, which marks the end. An error at any header
// discards the members gathered so far, so a test sees either the whole listing or the error.
Result<Listed> list(const std::string& archive) {
    auto reader = SystemArchiveReader::open(archive);
    if (!reader) return std::move(reader).take_error();
    Listed out;
    for (;;) {
        auto next = reader->next_member(out.skipped);
        if (!next) return std::move(next).take_error();
        if (!*next) return out;
        out.members.push_back(std::move(**next));
    }
}

Status no_cancel() { return {}; }

// The index is the position in listed.members and must be in range, since it is not checked here.
// A read of zero bytes ends the member; an error midway drops the data already collected.
Result<std::string> read_at(SystemArchiveCursor& cursor, const Listed& listed, std::size_t index) {
    if (Status s = cursor.seek(index, listed.members[index], no_cancel); !s) return std::move(s).take_error();
    std::string out;
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
        auto got = cursor.read(buf);
        if (!got) return std::move(got).take_error();
        if (*got == 0) return out;
        out.append(reinterpret_cast<const char*>(buf.data()), *got);
    }
}

class SysArchive : public ArchiveTest {
protected:
    // Every member of the archive written below `out`, read in listing order.
    void unpack(const std::string& archive, const std::string& out) {
        // A failed ASSERT leaves only this helper, not the test that called it. The caller still
        // goes on to compare the trees, where the missing files show up as well.
        auto listed = list(path(archive));
        ASSERT_TRUE(listed.ok()) << test::english(listed.error());
        SystemArchiveCursor cursor(path(archive));
        for (std::size_t i = 0; i < listed->members.size(); ++i) {
            const ArchiveMember& m = listed->members[i];
            // Folders have no data to read, so the cursor is not moved for them and the next
            // file's seek passes over them.
            if (m.is_dir) {
                mkdirs(out + "/" + m.name);
                continue;
            }
            auto data = read_at(cursor, *listed, i);
            ASSERT_TRUE(data.ok()) << m.name << ": " << test::english(data.error());
            write(out + "/" + m.name, *data);
        }
    }
};

TEST_F(SysArchive, ForeignArchivesReadBackIdentical) {
    make_sample_tree(path("src"));
    tool({"7z", "a", "-ms=on", "-bd", "../solid.7z", "."}, "src");
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-czf", "../tree.tar.gz", "."}, "src");
    // No compression is asked for here, so a plain tar sits under a name that promises gzip. It
    // must be read all the same.
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-cf", "../plain.tgz", "."}, "src");
    for (std::string name : {"solid.7z", "tree.tar.gz", "plain.tgz"}) {
        SCOPED_TRACE(name);
        unpack(name, "out-" + name);
        EXPECT_EQ(diff_trees("src", "out-" + name), "");
    }
}

TEST_F(SysArchive, StoredRar4ListsAndReads) {
    // 70000 bytes do not fit the 65536-byte buffer of read_at, so the second member takes more
    // than one read.
    write("x.rar", rar4_stored_bytes({{"a.txt", "first"}, {"dir\\b.bin", std::string(70000, 'b')}}));
    auto listed = list(path("x.rar"));
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    ASSERT_EQ(listed->members.size(), 2u);
    EXPECT_EQ(listed->members[1].size, 70000u);
    SystemArchiveCursor cursor(path("x.rar"));
    EXPECT_EQ(read_at(cursor, *listed, 0).value_or("?"), "first");
    EXPECT_EQ(read_at(cursor, *listed, 1).value_or("?"), std::string(70000, 'b'));
}

TEST_F(SysArchive, LinksAndDevicesAreSkippedAndCounted) {
    write("t.tar.gz", tar_gz_bytes({
                          {.name = "dir/", .type = '5'},
                          {.name = "dir/file", .data = "data"},
                          {.name = "dir/hard", .type = '1', .link = "dir/file"},
                          {.name = "l", .type = '2', .link = "/etc"},
                          {.name = "l/passwd", .data = "not a password"},
                          {.name = "null", .type = '3'},
                      }));
    auto listed = list(path("t.tar.gz"));
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    std::vector<std::string> names;
    for (const auto& m : listed->members) names.push_back(m.name);
    // The hard link, the symbolic link and the device are left out, which makes three skipped. The
    // entry l/passwd is a regular file and stays, although its parent name was given to a link.
    EXPECT_EQ(names, (std::vector<std::string>{"dir/", "dir/file", "l/passwd"}));
    EXPECT_EQ(listed->skipped, 3u);
}

TEST_F(SysArchive, WarningsDoNotStopTheListing) {
    // A malformed pax record is a warning of the library, and so is a name
    // that the "C" locale cannot hold: neither may hide the members.
    write("t.tar.gz", tar_gz_bytes({
                          {.name = "PaxHeader/a", .type = 'x', .data = "junk\n"},
                          {.name = "a.txt", .data = "A"},
                      }));
    auto listed = list(path("t.tar.gz"));
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    ASSERT_EQ(listed->members.size(), 1u);
    EXPECT_EQ(listed->members[0].name, "a.txt");

    mkdirs("src");
    write("src/Привет.txt", "hi");
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "--format", "pax", "-czf", "../pax.tar.gz", "."}, "src");
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // points to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    auto in_c = list(path("pax.tar.gz"));
    // The locale is restored before the assertions, as a failed ASSERT would return and leave "C"
    // set for the tests that follow.
    std::setlocale(LC_CTYPE, saved.c_str());
    ASSERT_TRUE(in_c.ok()) << test::english(in_c.error());
    // Archiving "." stores the folder itself first, so the file is the second member and its name
    // starts with "./".
    ASSERT_EQ(in_c->members.size(), 2u);
    EXPECT_EQ(in_c->members[1].name, "./Привет.txt");
}

TEST_F(SysArchive, FormatsFollowTheName) {
    write("a.txt", "text");
    tool({"zip", "-q", "z.zip", "a.txt"});
    // The content is a valid ZIP, but the name says gzipped tar. The name decides the format, so
    // the open or the listing must fail.
    std::filesystem::copy_file(path("z.zip"), path("zip-inside.tgz"));
    auto refused = list(path("zip-inside.tgz"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::Other);
    EXPECT_FALSE(test::english(refused.error()).empty());

    mkdirs("e");
    write("e/empty", "");
    // The switch -mtm- leaves modification times out of the archive. Such a member is listed with
    // the Unix epoch instead of no time.
    tool({"7z", "a", "-mtm-", "-bd", "../no-time.7z", "empty"}, "e");
    auto listed = list(path("no-time.7z"));
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    ASSERT_EQ(listed->members.size(), 1u);
    EXPECT_EQ(listed->members[0].size, 0u);
    EXPECT_EQ(listed->members[0].modified, OptFileTime(kUnixEpochFileTime));
}

// Holds a ten-member archive, f0 to f9, with its listing. A failed ASSERT in SetUp keeps the test
// body from running, so the tests may index listed.members without checking its size.
class SysArchiveCursor : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        std::vector<TarMember> files;
        for (int i = 0; i < 10; ++i)
            files.push_back({.name = "f" + std::to_string(i), .data = "content " + std::to_string(i)});
        write("t.tar.gz", tar_gz_bytes(files));
        auto l = list(path("t.tar.gz"));
        ASSERT_TRUE(l.ok());
        listed = *l;
    }
    Listed listed;
};

TEST_F(SysArchiveCursor, ReadsForwardAndBackward) {
    SystemArchiveCursor cursor(path("t.tar.gz"));
    // The order covers a step forward (5 to 7), a step back (7 to 3), the same member again after
    // its data was used up, and a return to the first.
    for (int i : {5, 7, 3, 3, 9, 0}) {
        EXPECT_EQ(read_at(cursor, listed, static_cast<std::size_t>(i)).value_or("?"), "content " + std::to_string(i));
    }
}

TEST_F(SysArchive, LaterMembersOfASolidBlockReadAlone) {
    // Passing over a member inside a solid block must not lose the place.
    mkdirs("s");
    write("s/a.bin", std::string(3 << 20, 'a'));
    write("s/b.txt", "after a");
    tool({"7z", "a", "-ms=on", "-bd", "../s.7z", "a.bin", "b.txt"}, "s");
    auto listed = list(path("s.7z"));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->members.size(), 2u);
    SystemArchiveCursor cursor(path("s.7z"));
    // Member 1 is asked for first, so the cursor has to get past the 3 MiB of a.bin without the
    // caller reading it.
    EXPECT_EQ(read_at(cursor, *listed, 1).value_or("?"), "after a");
}

TEST_F(SysArchiveCursor, NoticesAnArchiveThatChanged) {
    SystemArchiveCursor cursor(path("t.tar.gz"));
    // The listing from SetUp is now stale: f1 was 9 bytes and is now 13, and the archive ends
    // after two members. Index 1 therefore meets a member that differs from the listed one, and
    // index 5 runs off the end.
    write("t.tar.gz", tar_gz_bytes({{.name = "f0", .data = "content 0"}, {.name = "f1", .data = "other, longer"}}));
    auto changed = read_at(cursor, listed, 1);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(test::english(changed.error()), "Archive changed during extraction");
    auto gone = read_at(cursor, listed, 5);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, ErrorKind::UnexpectedEof);
}

TEST_F(SysArchiveCursor, CancelStopsThePositioning) {
    SystemArchiveCursor cursor(path("t.tar.gz"));
    int headers = 0;
    // The callback is polled while the cursor moves towards member 8. Its third call returns the
    // cancel error, which seek must hand back unchanged in kind.
    const Status s = cursor.seek(8, listed.members[8], [&]() -> Status {
        if (++headers == 3) return cancelled_error();
        return {};
    });
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is_cancelled());
}

}  // namespace
