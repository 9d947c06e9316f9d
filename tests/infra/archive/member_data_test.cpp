/*
 * Checks reading one archive member, or a plain file, into memory under a byte limit, and hashing
 * one member. The fixture builds a ZIP and a 7z archive along with the plain files that went into
 * the 7z. The read test compares the bytes returned with the full size reported beside them, and
 * the hash test compares a member's digest with what sha256sum prints for the same source file.
 */
#include "infra/archive/member_data.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

class MemberData : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        std::string sid(10240, 's');
        sid.replace(0, 4, "PSID");
        write("c64.zip", zip_bytes({{.name = "music/tune.sid", .data = sid, .deflate = true},
                                    {.name = "music/", .external = 0x10},
                                    {.name = "empty.txt"},
                                    {.name = "secret.txt", .data = "x", .encrypted = true}}));
        mkdirs("src");
        write("src/notes.log", std::string(600 * 1024, 't'));
        // The file is extended without writing data, so it reads as zeros. Its 73400320 bytes
        // exceed the 67108864 limit used below.
        tool({"truncate", "-s", "70M", "src/image.png"});
        // 7z runs inside src, so the members are named without a folder and the archive lands
        // beside c64.zip.
        tool({"7z", "a", "-mx=1", "-bd", "../big.7z", "notes.log", "image.png"}, "src");
    }
    static std::string text_of(const std::vector<std::uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(MemberData, ReadsIntoMemoryWithinTheLimit) {
    // With true as the third argument, a member over the limit is cut to it: 126 of 10240 bytes.
    auto sid = archive_read_member(path("c64.zip/music/tune.sid"), 126, true, CancelFlag());
    ASSERT_TRUE(sid.ok()) << test::english(sid.error());
    EXPECT_EQ(sid->bytes.size(), 126u);
    EXPECT_EQ(sid->full_size, 10240u);
    EXPECT_EQ(text_of(sid->bytes).substr(0, 4), "PSID");

    auto text = archive_read_member(path("big.7z/notes.log"), 524288, true, CancelFlag());
    ASSERT_TRUE(text.ok()) << test::english(text.error());
    EXPECT_EQ(text->bytes.size(), 524288u);
    EXPECT_EQ(text->full_size, 600u * 1024);

    struct Refusal {
        const char* path;
        std::uint64_t limit;
        const char* error;
    };
    // False turns an oversized file into an error instead of a cut. The last two rows fail for
    // other reasons: music is a folder, and the one-byte secret.txt is encrypted.
    const std::vector<Refusal> refusals = {
        {"big.7z/image.png", 67108864, "File is too large to preview"},
        {"src/image.png", 67108864, "File is too large to preview"},
        {"c64.zip/music", 1000, "Archive member not found"},
        {"c64.zip/secret.txt", 1000, "file is password-protected"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.path);
        auto got = archive_read_member(path(r.path), r.limit, false, CancelFlag());
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(test::english(got.error()), r.error);
    }
    // A plain file outside any archive reads the same way.
    auto plain = archive_read_member(path("src/notes.log"), 10, true, CancelFlag());
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(text_of(plain->bytes), "tttttttttt");
    EXPECT_EQ(plain->full_size, 600u * 1024);
}

TEST_F(MemberData, HashesMatchSha256sum) {
    auto empty = archive_member_sha256(path("c64.zip"), "empty.txt", CancelFlag());
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto text = archive_member_sha256(path("big.7z"), "notes.log", CancelFlag());
    ASSERT_TRUE(text.ok()) << test::english(text.error());
    std::string expected;
    run_tool({"sha256sum", path("src/notes.log")}, "", &expected);
    // sha256sum prints 64 hex digits and then the file name, which is dropped here.
    EXPECT_EQ(*text, expected.substr(0, 64));
    CancelFlag cancel;
    // The flag is set before the call, so the hash must end in a cancel error.
    cancel.cancel();
    auto cancelled = archive_member_sha256(path("big.7z"), "notes.log", cancel);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().is_cancelled());
}

}  // namespace
