/*
 * Checks how picture datagrams become whole pictures: chunks of four lines cut from the reference
 * go into a VideoAssembly one at a time, and add returns 0 until the chunk that completes the
 * picture, for which it returns the line count. The tests vary the order, the header fields and
 * the frame numbers, and compare the assembled bytes where the content matters. An assembly
 * carries state from one add to the next, so each case starts with a fresh one. Two further tests
 * cover the nibble order of the RGB conversion and the multicast address formed from a port.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/live/live_stream_reference.hpp"
#include "infra/live/stream_socket.hpp"
#include "infra/live/video_assembly.hpp"
#include "infra/live/video_frame.hpp"

using namespace varnwick;
using varnwick::test::live_reference_packed;
using varnwick::test::live_video_packet;

namespace {

// Feeds the chunks of a picture with these frame number and line count in
// the given order; the result of each add.
std::vector<std::size_t> feed_chunks(VideoAssembly& a, std::uint16_t frame, std::size_t lines,
                                     const std::vector<std::size_t>& chunks) {
    const auto packed = live_reference_packed(frame, kVideoPalLines);
    std::vector<std::size_t> results;
    // Only the chunk that ends exactly at the line count carries the last bit: chunk 67 for 272
    // lines (67 * 4 + 4), chunk 59 for 240.
    for (std::size_t c : chunks) results.push_back(a.add(live_video_packet(frame, c * 4, c * 4 + 4 == lines, packed)));
    return results;
}

// The end is exclusive: 0 to 68 gives the 68 chunks of a PAL picture, 0 to 60 those of an NTSC
// one.
std::vector<std::size_t> assembly_chunk_range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> v;
    for (std::size_t c = from; c < to; ++c) v.push_back(c);
    return v;
}

std::size_t assembly_completions(const std::vector<std::size_t>& r) {
    std::size_t n = 0;
    for (auto x : r) n += x != 0;
    return n;
}

TEST(VideoAssembly, PublishesAPictureWhenItsLastMissingChunkArrivesAfterTheEnd) {
    VideoAssembly a;
    auto order = assembly_chunk_range(0, 68);
    std::swap(order[30], order[67]);  // the end packet comes before chunk 30
    const auto r = feed_chunks(a, 7, 272, order);
    EXPECT_EQ(r.back(), 272u);
    EXPECT_EQ(assembly_completions(r), 1u);
    const auto expected = live_reference_packed(7, 272);
    const auto got = a.packed(272);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    // Late duplicates of a published picture never publish it again.
    EXPECT_EQ(assembly_completions(feed_chunks(a, 7, 272, {5, 67})), 0u);
}

TEST(VideoAssembly, AnNtscPictureIsCompleteOnlyWithExactlyItsSixtyChunks) {
    VideoAssembly a;
    EXPECT_EQ(feed_chunks(a, 1, 240, assembly_chunk_range(0, 60)).back(), 240u);
    // A stray chunk beyond line 240 spoils the picture.
    VideoAssembly b;
    // All sixty chunks do arrive, 0 to 58 and then 59 with the last bit, so the extra chunk 62 is
    // the only reason left for the picture not to complete.
    auto order = assembly_chunk_range(0, 59);
    order.push_back(62);
    order.push_back(59);
    EXPECT_EQ(assembly_completions(feed_chunks(b, 1, 240, order)), 0u);
}

// Each bad datagram differs from a valid chunk of frame 3 in one respect, its size or a single
// header field, so a failure names the check that let it through.
TEST(VideoAssembly, DropsMalformedDatagramsWithoutTouchingThePicture) {
    const auto packed = live_reference_packed(3, 272);
    // Inverted pixels: a datagram taken by mistake shows in the picture.
    auto good = [&](std::size_t line, bool last) {
        auto d = live_video_packet(3, line, last, packed);
        for (std::size_t i = 12; i < d.size(); ++i) d[i] ^= 0xFF;
        return d;
    };
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad;
    auto shorter = good(0, false);
    shorter.pop_back();
    bad.emplace_back("779 bytes", shorter);
    auto longer = good(0, false);
    longer.push_back(0);
    bad.emplace_back("781 bytes", longer);
    auto three_lines = good(0, false);
    three_lines[8] = 3;
    bad.emplace_back("3 lines per packet", three_lines);
    auto width = good(0, false);
    // The width is little-endian in bytes 6 and 7: 0x0180 is 384, so 0x81 in the low byte makes it
    // 385.
    width[6] = 0x81;
    bad.emplace_back("385 pixels", width);
    auto encoding = good(0, false);
    encoding[11] = 1;
    bad.emplace_back("encoding 1", encoding);
    auto with_word = [&](std::uint16_t word) {
        auto d = good(0, false);
        d[4] = word & 0xFF;
        d[5] = word >> 8;
        return d;
    };
    bad.emplace_back("line 270", with_word(270));
    bad.emplace_back("line 266", with_word(266));
    bad.emplace_back("line 272", with_word(272));
    // The last bit makes line + 4 the picture's height. These two would give 204 and 268 lines,
    // neither of them the 240 or 272 of a real picture.
    bad.emplace_back("last bit with line 200", with_word(0x8000 + 200));
    bad.emplace_back("last bit with line 264", with_word(0x8000 + 264));

    for (const auto& [what, datagram] : bad) {
        VideoAssembly a;
        EXPECT_EQ(a.add(datagram), 0u) << what;
        // The picture completes from the good datagrams alone: nothing of
        // the bad one was taken.
        EXPECT_EQ(feed_chunks(a, 3, 272, assembly_chunk_range(0, 68)).back(), 272u) << what;
        const auto got = a.packed(272);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), packed.begin())) << what;
    }
}

TEST(VideoAssembly, FollowsFrameNumbersAcrossTheWrapAndDropsStaleOnes) {
    struct Case {
        std::uint16_t current, next;
        bool starts_new;
    };
    // The step from current to next counts as a signed 16-bit difference. 0xFFFF to 0x0000 is +1
    // and newer; 0x0005 to 0xFFF0 is -21 and stale. The last two pairs sit on the boundary: 0x8004
    // is 32767 ahead and still newer, while 0x8005 is exactly half the range away and counts as
    // stale.
    for (const Case c : {Case{0xFFFF, 0x0000, true}, Case{0x0005, 0xFFF0, false}, Case{0x0005, 0x0006, true},
                         Case{0x0005, 0x8005, false}, Case{0x0005, 0x8004, true}}) {
        VideoAssembly a;
        feed_chunks(a, c.current, 272, assembly_chunk_range(0, 10));
        // A newer number abandons the current picture; a stale one is
        // dropped and the current picture can still complete.
        feed_chunks(a, c.next, 272, {20});
        const auto rest = feed_chunks(a, c.current, 272, assembly_chunk_range(10, 68));
        EXPECT_EQ(assembly_completions(rest), c.starts_new ? 0u : 1u) << c.current << " then " << c.next;
    }
}

TEST(VideoAssembly, ASilenceAbandonsThePictureInHand) {
    VideoAssembly a;
    feed_chunks(a, 9, 272, assembly_chunk_range(0, 40));
    a.abandon();
    // The same frame number starts afresh: the first forty chunks are gone.
    EXPECT_EQ(assembly_completions(feed_chunks(a, 9, 272, assembly_chunk_range(40, 68))), 0u);
    // The 28 chunks fed just above still count, so these forty bring the picture to 68 and
    // complete it once.
    EXPECT_EQ(assembly_completions(feed_chunks(a, 9, 272, assembly_chunk_range(0, 40))), 1u);
}

TEST(VideoFrame, ConvertsPackedBytesLowNibbleFirst) {
    // 192 bytes are one line of 384 pixels. In 0x21 the low nibble gives the left pixel palette
    // entry 1, and the high nibble gives its neighbour entry 2.
    const std::vector<std::uint8_t> packed(192, 0x21);
    const VideoFrame f = video_frame_to_rgb(packed);
    ASSERT_EQ(f.height, 1u);
    ASSERT_EQ(f.pixels.size(), 384u * 3);
    EXPECT_EQ(std::vector<std::uint8_t>(f.pixels.begin(), f.pixels.begin() + 6),
              (std::vector<std::uint8_t>{0xEF, 0xEF, 0xEF, 0x8D, 0x2F, 0x34}));
}

TEST(StreamSocket, FormsTheMulticastGroupFromThePort) {
    struct Case {
        std::uint16_t port;
        const char* group;
    };
    // The last octet is the port's low byte; the third is its high byte modulo 253, plus one,
    // which keeps it within 1 to 253. Port 60000 is 0xEA60, so 234 + 1 and 96. From 64768 (high
    // byte 253) the third octet starts again at 1.
    for (const Case c : {Case{60000, "239.255.235.96"}, Case{64767, "239.255.253.255"}, Case{64768, "239.255.1.0"},
                         Case{65535, "239.255.3.255"}, Case{0, "239.255.1.0"}})
        EXPECT_EQ(stream_address_text(stream_multicast_group(c.port)), c.group) << c.port;
}

}  // namespace
