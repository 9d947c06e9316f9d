/*
 * Checks the SHA-256 hex digests of byte slices, file-like objects and reader callbacks against
 * fixed values and against each other. ScriptedFile stands in for a file: it first returns its
 * queued errors, then hands out its text and records the size of each read. That lets the tests
 * check the digest together with the way it was reached: the read sizes, the retries, and the
 * point where a cancel or an error stops the work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "infra/content_hash.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// A stream over a text that counts its reads and can fail on chosen reads.
struct ScriptedFile {
    explicit ScriptedFile(std::string d, std::deque<Error> f = {}) : data(std::move(d)), failures(std::move(f)) {}
    std::string data;
    std::deque<Error> failures;  // returned, one per read, before any data
    std::size_t pos = 0;
    std::vector<std::size_t> reads;  // bytes given per successful read

    // A scripted error neither moves the position nor enters the list of reads, so a retry gets
    // the same data. At the end of the text n is 0, which is recorded too and tells the caller to
    // stop.
    Result<std::size_t> read(std::span<std::byte> buffer) {
        if (!failures.empty()) {
            Error e = failures.front();
            failures.pop_front();
            return e;
        }
        const std::size_t n = std::min(buffer.size(), data.size() - pos);
        std::memcpy(buffer.data(), data.data() + pos, n);
        pos += n;
        reads.push_back(n);
        return n;
    }
};

// Fixed digests tie the code to SHA-256 itself; comparing its own entry points with each other
// would miss an error they share.
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace

TEST(ContentHash, KnownDigestsFromEverySource) {
    const CancelFlag cancel;
    EXPECT_EQ(*sha256_hex_of_slice(std::string_view(), cancel), kEmpty);
    EXPECT_EQ(*sha256_hex_of_slice(std::string_view("abc"), cancel), kAbc);
    ScriptedFile file{"abc"};
    EXPECT_EQ(*sha256_hex_of_file(file, cancel), kAbc);
    ScriptedFile empty{""};
    EXPECT_EQ(*sha256_hex_of_file(empty, cancel), kEmpty);
    // A million bytes are exactly 15,625 blocks of 64, so the padding needs a block to itself,
    // while "abc" shares one with it.
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(*sha256_hex_of_slice(million, cancel),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ContentHash, ReadsIn64KiBSteps) {
    const CancelFlag cancel;
    struct Case {
        std::size_t size;
        std::vector<std::size_t> reads;
    };
    // Only a read of 0 bytes ends the loop: a file of exactly 65,536 bytes fills one read and
    // still needs a second to show its end.
    const Case cases[] = {
        {65'536, {65'536, 0}},
        {65'537, {65'536, 1, 0}},
        {0, {0}},
    };
    for (const auto& c : cases) {
        ScriptedFile file{std::string(c.size, 'x')};
        const auto from_file = sha256_hex_of_file(file, cancel);
        ASSERT_TRUE(from_file);
        EXPECT_EQ(file.reads, c.reads) << c.size;
        EXPECT_EQ(*from_file, *sha256_hex_of_slice(file.data, cancel)) << c.size;
        EXPECT_EQ(from_file->size(), 64u);
        EXPECT_EQ(from_file->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(ContentHash, CancelInterruptionsAndErrors) {
    CancelFlag cancel;
    cancel.cancel();
    // A flag raised beforehand wins even over an empty input, which has nothing left to process.
    for (const auto& r : {sha256_hex_of_slice(std::string_view(), cancel), sha256_hex_of_slice("abc", cancel)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::Interrupted);
        EXPECT_EQ(test::english(r.error()), "Scan canceled");
    }

    const CancelFlag live;
    // An Interrupted error from the reader is retried, here twice, and the digest is still that of
    // the whole text. A cancel is reported under the same kind, but comes from the flag and ends
    // the work.
    ScriptedFile interrupted{"abc", {Error(ErrorKind::Interrupted, "EINTR"), Error(ErrorKind::Interrupted, "EINTR")}};
    EXPECT_EQ(*sha256_hex_of_file(interrupted, live), kAbc);

    // This kind is not retried, although the next read would succeed; the reader's error comes
    // back with its kind and text unchanged.
    ScriptedFile broken{"abc", {Error(ErrorKind::UnexpectedEof, "connection closed early")}};
    const auto failed = sha256_hex_of_file(broken, live);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::UnexpectedEof);
    EXPECT_EQ(test::english(failed.error()), "connection closed early");

    // A cancel raised during a read is seen before the next one.
    CancelFlag later;
    // At 64 KiB a step this text would need four reads for its data and one for the end, so a
    // single recorded read proves the early stop.
    ScriptedFile big{std::string(200'000, 'y')};
    const auto cancelling = sha256_hex_of_reader(
        [&](std::span<std::byte> b) {
            later.cancel();
            return big.read(b);
        },
        later);
    ASSERT_FALSE(cancelling);
    EXPECT_EQ(test::english(cancelling.error()), "Scan canceled");
    EXPECT_EQ(big.reads.size(), 1u);
}
