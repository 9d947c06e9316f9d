// The copy's own rules: progress pacing and piece size, the byte count,
// refusals, skipped items, server names a local folder cannot hold, disk
// images on a server, and the undo of a move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/channel.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "support/message_words.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using test::Place;
using test::PlaceKind;
using test::Places;

// A clock that moves on 10 ms at each reading.
std::atomic<int> ticks{0};
// Reading n gives 10 ms times n, whatever the real time, so pacing depends only on how often the
// copy looks. A plain function pointer cannot carry a counter, hence the shared `ticks`, which a
// test sets to 0 first.
std::chrono::steady_clock::time_point ticking_clock() {
    return std::chrono::steady_clock::time_point() + std::chrono::milliseconds(10) * ++ticks;
}

// Hands out its bytes in pieces of at most `length`, then ends as told: with 0 bytes for a plain
// end, or with `end_error`. The error does not replace data: "abc" with an error gives its 3 bytes
// first and fails on the next read.
class FixedReader final : public RemoteReader {
public:
    FixedReader(std::string bytes, std::optional<ErrorKind> end_error) : bytes_(std::move(bytes)), end_(end_error) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override {
        if (pos_ == bytes_.size() && end_) return Error(*end_, "connection closed");
        const std::size_t n = std::min(length, bytes_.size() - pos_);
        std::copy_n(bytes_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::optional<ErrorKind> end_;
    std::size_t pos_ = 0;
};

// The places are shared by the suite, so each test keeps to folder names of its own. `put` with
// nullopt makes a folder instead of a file.
class TransferCopy : public test::PlacesSuite {
protected:
    static const Place& local() { return *places->find(PlaceKind::Local); }
    static const Place& ftp() { return *places->find(PlaceKind::Ftp); }
};

TEST_F(TransferCopy, ProgressComesInWholePiecesAtMostEvery50Ms) {
    constexpr std::size_t kPiece = kXferBufferSize;
    const std::size_t size = 20 * kPiece + 123;
    local().put("pace/source.bin", test::bytes_of(size, 3));
    auto channel = make_channel<JobMessage>();
    JobProgress progress;
    progress.sender = channel.sender;
    ticks = 0;
    progress.now = &ticking_clock;
    progress.byte_progress = true;
    auto endpoint = xfer_endpoint_for_path(local().url("pace/source.bin"));
    ASSERT_TRUE(endpoint.ok());
    auto reader = xfer_open_reader(*endpoint);
    ASSERT_TRUE(reader.ok());
    std::vector<std::size_t> pieces;
    std::string received;
    const ByteSink recording = [&](std::string_view bytes) {
        pieces.push_back(bytes.size());
        received += bytes;
        return Status();
    };
    std::vector<char> buffer(kPiece);
    ASSERT_TRUE(xfer_copy_stream(**reader, recording, buffer, size, progress).ok());
    // Within EXPECT_TRUE, so a mismatch does not print both contents in full.
    EXPECT_TRUE(received == local().read("pace/source.bin"));
    std::vector<std::size_t> whole(20, kPiece);
    whole.push_back(123);
    EXPECT_EQ(pieces, whole);
    // One clock reading of 10 ms per piece: a report every sixth piece.
    std::vector<std::uint64_t> reported;
    JobMessage m;
    while (channel.receiver.try_recv(m) == RecvStatus::Value) reported.push_back(std::get<JobProgressMessage>(m).done);
    // Piece 11 comes exactly 50 ms after the report at piece 6 and brings none; piece 12, at 60
    // ms, does. The three pieces after the 18th are too few for another report, so the full size
    // shows only in `progress.done`.
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{6 * kPiece, 12 * kPiece, 18 * kPiece}));
    EXPECT_EQ(progress.done, size);
}

TEST_F(TransferCopy, TheByteCountMustComeOutAsProbed) {
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t expected;
        std::optional<ErrorKind> end;
        bool ok;
    };
    // An expected size of 0 turns the check off. An UnexpectedEof is forgiven once all 6 bytes are
    // there, while a ConnectionReset fails the copy even then.
    const Case cases[] = {
        {"as probed", "abcdef", 6, std::nullopt, true},
        {"grew", "abcdefg", 6, std::nullopt, false},
        {"shrank", "abcde", 6, std::nullopt, false},
        {"probed as 0: no check", "abcdef", 0, std::nullopt, true},
        {"closed early exactly at the size", "abcdef", 6, ErrorKind::UnexpectedEof, true},
        {"closed early before the size", "abc", 6, ErrorKind::UnexpectedEof, false},
        {"broken off at the size", "abcdef", 6, ErrorKind::ConnectionReset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedReader reader(c.bytes, c.end);
        JobProgress progress;
        // Smaller than most of the inputs, so "abcdef" arrives as 4 and 2 bytes and the count has
        // to be summed over reads.
        std::vector<char> buffer(4);
        std::string out;
        Status s = xfer_copy_stream(
            reader, [&](std::string_view b) { return out += b, Status(); }, buffer, c.expected, progress);
        EXPECT_EQ(s.ok(), c.ok);
        if (!s.ok() && !c.end) {
            EXPECT_EQ(test::english(s.error()), "File size changed during transfer");
        }
    }
}

TEST_F(TransferCopy, RefusalsAndSkippedItems) {
    local().put("rules/a.txt", std::string("new"));
    local().put("rules/tree/inner/f.txt", std::string("f"));
    ftp().put("rules/a.txt", std::string("old"));
    ftp().put("rules/dir-named/a.txt", std::nullopt);
    JobProgress progress;
    progress.byte_progress = true;

    // The third argument allows overwriting. A source that already lies in the destination folder
    // is an error, not a skip, even with overwriting off.
    auto same = xfer_copy({ftp().url("rules/a.txt")}, ftp().url("rules"), false, progress);
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(test::english(same.error()), "“a.txt” is already in this folder");

    // The target lies inside the source, so the copy would meet its own output while walking the
    // folder.
    auto itself = xfer_copy({ftp().url("rules")}, ftp().url("rules/dir-named"), false, progress);
    ASSERT_FALSE(itself.ok());
    EXPECT_EQ(test::english(itself.error()), "Cannot copy “rules” into itself");

    JobProgress keep;
    auto skipped = xfer_copy({local().url("rules/a.txt")}, ftp().url("rules"), false, keep);
    ASSERT_TRUE(skipped.ok()) << test::english(skipped.error());
    // The skipped file still counts in the first number, so 1 and 1 stand for a single source.
    EXPECT_EQ(test::english(*skipped), "Copied: 1 item, existing skipped: 1");
    EXPECT_EQ(ftp().read("rules/a.txt"), "old");

    // Overwrite never puts a file in place of a folder.
    JobProgress over;
    auto folder = xfer_copy({local().url("rules/a.txt")}, ftp().url("rules/dir-named"), true, over);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(test::english(*folder), "Copied: 1 item, existing skipped: 1");

    JobProgress replace;
    auto replaced = xfer_copy({local().url("rules/a.txt")}, ftp().url("rules"), true, replace);
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(ftp().read("rules/a.txt"), "new");

    // A whole folder counts as one item; a link to a folder inside it is
    // skipped and counted as a link, not as an existing target.
    ASSERT_EQ(::symlink("inner", (local().disk_root + "/rules/tree/link").c_str()), 0);
    JobProgress tree;
    // With one source, a destination that does not exist becomes the new name of the copy: f.txt
    // lands in new-name/inner, not in new-name/tree/inner.
    auto copied = xfer_copy({local().url("rules/tree")}, ftp().url("rules/new-name"), false, tree);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    EXPECT_EQ(test::english(*copied), "Copied: 1 item, links skipped: 1");
    EXPECT_EQ(ftp().read("rules/new-name/inner/f.txt"), "f");
    EXPECT_FALSE(ftp().exists("rules/new-name/link"));

    // Two sources into a folder that is not there yet: it is made first.
    JobProgress two;
    // With two sources the missing destination is a folder to hold them, made along with its
    // parent, and each source keeps its own name: here/tree/inner/f.txt.
    auto both =
        xfer_copy({local().url("rules/a.txt"), local().url("rules/tree")}, ftp().url("rules/made/here"), false, two);
    ASSERT_TRUE(both.ok()) << test::english(both.error());
    EXPECT_EQ(ftp().read("rules/made/here/a.txt"), "new");
    EXPECT_EQ(ftp().read("rules/made/here/tree/inner/f.txt"), "f");
}

// A device name, a trailing dot and a reserved character, as Windows forbids them, each stop the
// copy with an error; the item is neither renamed nor passed over.
TEST_F(TransferCopy, ServerNamesALocalFolderCannotHoldStopTheCopy) {
    for (const char* bad : {"CON", "ends with a dot.", "pipe|name"}) {
        SCOPED_TRACE(bad);
        // The code of the first character tells the cases apart (67, 101, 112) and keeps the bad
        // name itself out of the parent folder.
        const std::string tag = std::string("names-") + std::to_string(bad[0]);
        ftp().put(tag + "/music/a first.txt", std::string("1"));
        ftp().put(tag + "/music/" + bad, std::string("2"));
        local().put(tag, std::nullopt);
        JobProgress progress;
        auto result = xfer_copy({ftp().url(tag + "/music")}, local().url(tag), false, progress);
        ASSERT_FALSE(result.ok());
        // rfind at position 0 tests for a prefix: the error begins with the path, as in "music:
        // CON: ", and the reason after it is left open.
        EXPECT_EQ(test::english(result.error()).rfind("music: " + std::string(bad) + ": ", 0), 0u) << test::english(result.error());
        EXPECT_FALSE(local().exists(tag + "/music/" + bad));
    }
}

TEST_F(TransferCopy, MembersOfAnImageOnTheServerDownloadItOnce) {
    const Place& image = *places->find(PlaceKind::ServerDiskImage);
    // The log may already hold downloads from before this test, so only the difference counts. Two
    // members with one RETR mean that both are read from a single download of the image.
    const int before = places->ftp().logged("RETR");
    local().put("from-image", std::nullopt);
    JobProgress progress;
    auto copied = xfer_copy({image.url("BIG.prg"), image.url("SMALL.prg")}, local().url("from-image"), false, progress);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    EXPECT_EQ(places->ftp().logged("RETR") - before, 1);
    EXPECT_EQ(local().read("from-image/BIG.prg"), places->image_files["BIG.prg"]);

    JobProgress root;
    // Without its last character the address names the image itself, which is refused as a
    // directory.
    auto whole = xfer_copy({image.url("").substr(0, image.url("").size() - 1)}, local().url("from-image"), false, root);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().kind, ErrorKind::IsADirectory);

    JobProgress into;
    auto onto = xfer_copy({local().url("from-image/BIG.prg")}, image.url("NEW.prg"), false, into);
    ASSERT_FALSE(onto.ok());
    EXPECT_NE(test::english(onto.error()).find("This FTP disk image is read-only."), std::string::npos);
}

TEST_F(TransferCopy, UndoNeverNestsIntoAFolderNowAtTheFormerPlace) {
    ftp().put("undo/report.txt", std::string("r1"));
    ftp().put("undo/notes.txt", std::string("n1"));
    local().put("undo-target", std::nullopt);
    JobProgress moving;
    auto moved = xfer_move({ftp().url("undo/report.txt"), ftp().url("undo/notes.txt")}, local().url("undo-target"),
                           false, moving);
    ASSERT_TRUE(moved.ok()) << test::english(moved.error());
    ASSERT_EQ(moving.undo.size(), 2u);
    // Meanwhile a folder took the former name of one of them.
    ftp().put("undo/report.txt/other.txt", std::string("x"));

    JobProgress undoing;
    // A plain move back to undo/report.txt would now land inside the folder of that name, as
    // undo/report.txt/report.txt. The undo leaves that file in the target, still puts notes.txt
    // back, and so reports 1 of 2.
    auto undone = xfer_undo_move(undo_move_job_of(moving.undo).records, undoing);
    ASSERT_FALSE(undone.ok());
    EXPECT_EQ(test::english(undone.error()), "Move undone for 1 of 2; not undone: report.txt");
    EXPECT_EQ(ftp().read("undo/notes.txt"), "n1");
    EXPECT_FALSE(ftp().exists("undo/report.txt/report.txt"));
    EXPECT_EQ(local().read("undo-target/report.txt"), "r1");
}

}  // namespace
}  // namespace varnwick
