/*
 * Feeds numbered blocks to the reordering step in a chosen order and compares what it hands on,
 * written as short strings. A block carries its own number in its bytes, so the helper can tell a
 * real block from silence and check that it came out under the right number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/live/audio_reorder.hpp"

using namespace varnwick;

namespace {

// What came out: the block's number, or "-N" for silence put in for N.
std::vector<std::string> reorder_run(const std::vector<std::uint16_t>& arrivals, AudioReorder& r) {
    std::vector<std::string> out;
    for (std::uint16_t seq : arrivals) {
        std::array<std::uint8_t, kAudioBlockBytes> block{};
        block[0] = static_cast<std::uint8_t>(seq & 0xFF);
        block[1] = static_cast<std::uint8_t>(seq >> 8);
        // Without this, block 0 would consist of zeros and be taken for silence.
        block[2] = 1;  // never all zero
        bool failed = false;
        (void)r.add(seq, AudioBlock(block),
                    [&](AudioBlock b, std::uint16_t n) {
                        const bool silent = std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
                        if (!silent) {
                            EXPECT_EQ(b[0] | (b[1] << 8), n);
                        }
                        out.push_back(silent ? "-" + std::to_string(n) : std::to_string(n));
                        return true;
                    },
                    failed);
    }
    return out;
}

struct ReorderCase {
    std::vector<std::uint16_t> arrivals;
    std::vector<std::string> handed_on;
};

// Has no state of its own; every case starts with a fresh AudioReorder, whose first arrival sets
// where the order begins.
class AudioReorderOrder : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(AudioReorderOrder, HandsBlocksOnInOrderWithSilenceForGaps) {
    AudioReorder r;
    EXPECT_EQ(reorder_run(GetParam().arrivals, r), GetParam().handed_on);
}

// A block may run up to three ahead of the awaited one and is then held back; beyond that, silence
// is handed on until it is three ahead. After 10 the awaited block is 11. When 18 arrives it is
// seven ahead, so 11 to 14 go out as silence and 18 stays held for 15. When 15 arrives it is four
// ahead, which costs only 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioReorderOrder,
    ::testing::Values(ReorderCase{{10, 12, 11}, {"10", "11", "12"}},
                      ReorderCase{{10, 15, 12, 13, 14}, {"10", "-11", "12", "13", "14", "15"}},
                      ReorderCase{{10, 18}, {"10", "-11", "-12", "-13", "-14"}},
                      // Eight ahead: a restart of the stream, no silence.
                      ReorderCase{{10, 19}, {"10", "19"}},
                      // Late and duplicate blocks are ignored.
                      ReorderCase{{10, 11, 10, 9, 11, 12}, {"10", "11", "12"}},
                      ReorderCase{{10, 13, 13, 11, 12}, {"10", "11", "12", "13"}},
                      ReorderCase{{0xFFFE, 0xFFFF, 0x0001, 0x0000}, {"65534", "65535", "0", "1"}},
                      ReorderCase{{0xFFFF, 0x0004}, {"65535", "-0"}}));

TEST(AudioReorder, DuplicatesDoNotCountAsArrivalsAndAStallForgetsTheOrder) {
    AudioReorder r;
    std::array<std::uint8_t, kAudioBlockBytes> block{};
    bool failed = false;
    auto ignore = [](AudioBlock, std::uint16_t) { return true; };
    EXPECT_EQ(r.add(10, AudioBlock(block), ignore, failed), AudioReorder::Verdict::Accepted);
    EXPECT_EQ(r.add(10, AudioBlock(block), ignore, failed), AudioReorder::Verdict::Ignored);
    // Without this, 3 would count as a late block after 10 and be ignored.
    r.forget();
    // After a stall any number goes out at once, even an old one.
    std::vector<std::string> out = reorder_run({3}, r);
    EXPECT_EQ(out, std::vector<std::string>{"3"});
}

}  // namespace
