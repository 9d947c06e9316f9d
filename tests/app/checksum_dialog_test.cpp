/*
 * Checks the checksum dialog from the hash itself up to the verdict shown for a pasted value.
 * checksum_compute is called directly for its hashes and errors, then through checksum_start,
 * where a worker sends its message over a channel and checksum_take_result moves it into the
 * dialog. Other tests build the channel by hand, without a worker, to control when either end goes
 * away.
 */
#include "app/dialogs/checksum_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "app/language.hpp"
#include "app_test_support.hpp"
#include "infra/ftp/ftp_peers.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class ChecksumTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
    }

    std::string write_file(const std::string& name, std::size_t size) {
        const std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        // The bytes run 7, 138, 18 and so on, repeating every 251 bytes. That period does not
        // divide 65536, so a piece lost or read twice changes the hash.
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 131 + 7) % 251));
        return path;
    }

    static void wait_for_result(ChecksumDialog& d) {
        // Polls as frames would, for about 2.5 seconds at least (500 times 5 ms). If no answer
        // comes the result stays pending, and the caller's assertion fails instead of the test
        // hanging.
        for (int i = 0; i < 500 && std::holds_alternative<ChecksumPending>(d.result); ++i) {
            checksum_take_result(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    test::TempFolder scratch_{"checksum"};
    std::string dir;
};

TEST_F(ChecksumTest, HashAgreesWithSha256sumAcrossPieceBoundaries) {
    // Empty, one byte, exactly 65536, one byte past it, and a size spanning several such pieces.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        const std::string path = write_file("f" + std::to_string(size), size);
        CancelFlag cancel;
        auto message = checksum_compute(path, cancel);
        ASSERT_TRUE(std::holds_alternative<ChecksumHash>(message)) << size;
        EXPECT_EQ(std::get<ChecksumHash>(message).hex, testing::sha256sum(path)) << size;
    }
}

TEST_F(ChecksumTest, WorkerAnswersWithoutTheInterfaceWaiting) {
    const std::string path = write_file("data.bin", 300000);
    ChecksumDialog d = checksum_start(path, RepaintNotifier{});
    ASSERT_TRUE(std::holds_alternative<ChecksumPending>(d.result));
    wait_for_result(d);
    ASSERT_TRUE(std::holds_alternative<ChecksumHash>(d.result));
    EXPECT_EQ(std::get<ChecksumHash>(d.result).hex, testing::sha256sum(path));
}

TEST_F(ChecksumTest, UnreadableItemsGiveAnErrorNotAHang) {
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The pipe has no writer, so a plain blocking open for reading would wait forever.
    for (const std::string& path : {dir + "/missing", fifo, dir}) {
        CancelFlag cancel;
        EXPECT_TRUE(std::holds_alternative<ChecksumError>(checksum_compute(path, cancel))) << path;
    }
}

TEST_F(ChecksumTest, DroppingTheDialogCancelsTheWorker) {
    CancelFlag observed;
    {
        auto channel = make_channel<ChecksumMessage>();
        ChecksumDialog d;
        // The run holds a copy of the flag that shares its state with observed, so the test can
        // see the cancel from outside.
        d.run = std::make_shared<ChecksumRun>(ChecksumRun{std::move(channel.receiver), CancelOnDrop(observed)});
        ChecksumDialog copy = d;
        // This drops one of two shared references to the run; the last goes with the copy at the
        // end of the block, and that cancels.
        d = ChecksumDialog{};
        EXPECT_FALSE(observed.is_cancelled());  // a copy still holds it
    }
    EXPECT_TRUE(observed.is_cancelled());

    CancelFlag cancelled;
    cancelled.cancel();
    const std::string path = write_file("big.bin", 200000);
    EXPECT_TRUE(std::holds_alternative<ChecksumError>(checksum_compute(path, cancelled)));
}

TEST_F(ChecksumTest, WorkerGoneWithoutAnswerIsInterrupted) {
    auto channel = make_channel<ChecksumMessage>();
    ChecksumDialog d;
    d.run = std::make_shared<ChecksumRun>(ChecksumRun{std::move(channel.receiver), CancelOnDrop(CancelFlag{})});
    // Replaces the channel's sender with an empty one, as if the worker had ended without sending.
    channel.sender = {};
    checksum_take_result(d);
    ASSERT_TRUE(std::holds_alternative<ChecksumError>(d.result));
    EXPECT_EQ(std::get<ChecksumError>(d.result).text, "Calculation interrupted");
}

TEST(ChecksumStatus, FollowsTheFieldAndTheResult) {
    const std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    const std::string other(64, 'a');
    const ChecksumResult done = ChecksumHash{hash};
    struct Case {
        std::string published;
        ChecksumResult result;
        ChecksumStatus expected;
    };
    // A malformed field is reported even while the hash is pending, but a well-formed one gets no
    // verdict until there is a hash to compare. Letter case and text after the hash do not spoil a
    // match.
    const Case cases[] = {
        {"", done, ChecksumStatus::None},
        {"  \n", done, ChecksumStatus::None},
        {"nonsense", done, ChecksumStatus::NotAChecksum},
        {"nonsense", ChecksumPending{}, ChecksumStatus::NotAChecksum},
        {hash, ChecksumPending{}, ChecksumStatus::None},
        {hash, ChecksumError{"boom"}, ChecksumStatus::None},
        {"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08  test", done, ChecksumStatus::Match},
        {other, done, ChecksumStatus::Mismatch},
    };
    for (const auto& c : cases) EXPECT_EQ(checksum_status(c.published, c.result), c.expected) << c.published;
}

}  // namespace
}  // namespace varnwick
