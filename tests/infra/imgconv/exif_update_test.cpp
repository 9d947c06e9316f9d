// The EXIF rewrite for kept metadata: dimensions, orientation, and blocks
// whose offsets point anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "infra/imgconv/exif_update.hpp"

namespace varnwick {
namespace {

// A little- or big-endian block: IFD0 at 8 with the given entries, and an
// Exif sub-directory after it when `sub` entries are given.
struct ExifEntrySpec {
    // An entry takes 12 bytes in the block: tag 2, type 2, count 4, value 4. Type 3 is SHORT and
    // type 4 is LONG.
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Entries are written in the order given, unsorted, with the pointer to the sub-directory last in
// IFD0. The tests rely on this layout for their byte offsets.
std::vector<std::uint8_t> exif_block_of(bool little, const std::vector<ExifEntrySpec>& ifd0,
                                        const std::vector<ExifEntrySpec>& sub = {}) {
    std::vector<std::uint8_t> b;
    auto u16 = [&](std::uint16_t v) {
        if (little) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        else b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    auto u32 = [&](std::uint32_t v) {
        if (little) {
            u16(std::uint16_t(v));
            u16(std::uint16_t(v >> 16));
        } else {
            u16(std::uint16_t(v >> 16));
            u16(std::uint16_t(v));
        }
    };
    // A SHORT fills the first two bytes of the four-byte value field in both byte orders. Written
    // as a 32-bit number, it would land in the last two bytes of a big-endian block.
    auto value = [&](const ExifEntrySpec& e) {
        if (e.type == 3) {
            u16(std::uint16_t(e.value));
            u16(0);
        } else {
            u32(e.value);
        }
    };
    b.insert(b.end(), {std::uint8_t(little ? 'I' : 'M'), std::uint8_t(little ? 'I' : 'M')});
    u16(42);
    u32(8);
    std::vector<ExifEntrySpec> first = ifd0;
    // Worked out before anything is written: header 8, entry count 2, 12 per entry including the
    // pointer, next-directory offset 4. Three entries plus the pointer give 8 + 2 + 48 + 4 = 62.
    const std::uint32_t sub_offset = static_cast<std::uint32_t>(8 + 2 + (ifd0.size() + (sub.empty() ? 0 : 1)) * 12 + 4);
    if (!sub.empty()) first.push_back({34665, 4, 1, sub_offset});
    u16(static_cast<std::uint16_t>(first.size()));
    for (const auto& e : first) {
        u16(e.tag), u16(e.type), u32(e.count), value(e);
    }
    // A zero offset means that no further directory follows.
    u32(0);
    if (!sub.empty()) {
        u16(static_cast<std::uint16_t>(sub.size()));
        for (const auto& e : sub) {
            u16(e.tag), u16(e.type), u32(e.count), value(e);
        }
        u32(0);
    }
    return b;
}

// Takes the offset where the entry starts; its value lies 8 bytes further on. The caller must pass
// the entry's real width, since a big-endian SHORT read as a LONG comes out 65,536 times too
// large. The casts keep a top byte of 128 or more from shifting into the sign bit of an int.
std::uint32_t exif_value_at(const std::vector<std::uint8_t>& b, std::size_t entry_offset, bool little, bool is_short) {
    const std::size_t at = entry_offset + 8;
    if (is_short) return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
    return little ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24
                  : std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

TEST(ExifUpdate, DimensionsAndOrientationRewrittenInBothByteOrders) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little);
        // Each dimension appears once as SHORT and once as LONG, so both widths are rewritten in
        // both byte orders. The new size swaps 4000 × 3000, as orientation 6 calls for, and the
        // tag itself must become 1.
        auto b = exif_block_of(little, {{256, 3, 1, 4000}, {257, 4, 1, 3000}, {274, 3, 1, 6}},
                               {{40962, 4, 1, 4000}, {40963, 3, 1, 3000}});
        const std::size_t size = b.size();
        ASSERT_TRUE(exif_update_for_output(b, 3000, 4000));
        // The values are replaced in place; a change of length would break the offsets stored in
        // the block.
        EXPECT_EQ(b.size(), size);
        // IFD0 entries start at 8 + 2 = 10 and follow every 12 bytes: 10, 22, 34, with the pointer
        // at 46.
        EXPECT_EQ(exif_value_at(b, 10, little, true), 3000u);
        EXPECT_EQ(exif_value_at(b, 22, little, false), 4000u);
        EXPECT_EQ(exif_value_at(b, 34, little, true), 1u);
        const std::size_t sub = 8 + 2 + 4 * 12 + 4;
        EXPECT_EQ(exif_value_at(b, sub + 2, little, false), 3000u);
        EXPECT_EQ(exif_value_at(b, sub + 14, little, true), 4000u);
    }
}

TEST(ExifUpdate, MalformedBlocksAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        std::uint32_t width;
        bool valid;
    };
    // Overwrites bytes 4 to 7, which hold the offset of IFD0, low byte first because the block is
    // little-endian.
    auto with_ifd_offset = [](std::uint32_t offset) {
        auto b = exif_block_of(true, {{256, 4, 1, 1}});
        b[4] = std::uint8_t(offset), b[5] = std::uint8_t(offset >> 8), b[6] = std::uint8_t(offset >> 16),
        b[7] = std::uint8_t(offset >> 24);
        return b;
    };
    auto count_overflow = exif_block_of(true, {{256, 4, 1, 1}});
    count_overflow[8] = 0xff, count_overflow[9] = 0xff;  // 65,535 entries in a tiny block
    auto sub_far = exif_block_of(true, {{256, 4, 1, 1}}, {{40962, 4, 1, 1}});
    // The pointer is the second entry, at 22, so its value is at bytes 30 to 33 and becomes
    // 0xffffffff. In 32-bit arithmetic, adding 2 to that wraps round to 1, which a bounds check
    // would wrongly accept.
    sub_far[8 + 2 + 12 + 8] = 0xff, sub_far[8 + 2 + 12 + 9] = 0xff, sub_far[8 + 2 + 12 + 10] = 0xff,
    sub_far[8 + 2 + 12 + 11] = 0xff;
    // A width of 70000 is refused only where it would have to go into a SHORT. An entry with a
    // count other than 1 is left alone, so the same width passes there, and an empty directory is
    // valid with nothing to rewrite.
    const Case cases[] = {
        {"short block", {'I', 'I', 42, 0, 8, 0, 0}, 10, false},
        {"mixed byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, 10, false},
        {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, 10, false},
        {"IFD inside the header", with_ifd_offset(4), 10, false},
        {"IFD past the end", with_ifd_offset(0xfffffff0u), 10, false},
        {"entries past the end", count_overflow, 10, false},
        {"sub-directory near 4 GiB", sub_far, 10, false},
        {"SHORT width over 65,535", exif_block_of(true, {{256, 3, 1, 1}}), 70000, false},
        {"LONG width over 65,535", exif_block_of(true, {{256, 4, 1, 1}}), 70000, true},
        {"no entries", exif_block_of(false, {}), 10, true},
        {"count 2 is skipped", exif_block_of(true, {{256, 3, 2, 1}}), 70000, true},
    };
    for (const Case& c : cases) {
        // The update writes into the block it is given, so each const case is copied first.
        auto b = c.block;
        EXPECT_EQ(exif_update_for_output(b, c.width, 10), c.valid) << c.what;
    }
}

// Random mutations of a valid block never read or write outside it (run
// under the address sanitizer, a stray access stops the test).
TEST(ExifUpdate, MutatedBlocksStayInBounds) {
    const auto base = exif_block_of(false, {{256, 3, 1, 10}, {257, 3, 1, 10}, {274, 3, 1, 8}},
                                    {{40962, 3, 1, 10}, {40963, 4, 1, 10}});
    // The fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    std::mt19937 gen(44);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> b = base;
        const int flips = 1 + static_cast<int>(gen() % 6);
        for (int i = 0; i < flips; ++i) b[gen() % b.size()] = static_cast<std::uint8_t>(gen());
        // About one round in four also cuts the block to a random length from nothing up to its
        // full size, which leaves offsets pointing past the end.
        if (gen() % 4 == 0) b.resize(gen() % (b.size() + 1));
        // A copy of exactly its size, so that the sanitizer sees any overrun.
        auto exact = std::make_unique<std::uint8_t[]>(b.size() + 0);
        // The result is ignored, since a mutated block may rightly be accepted or refused; only
        // the memory accesses matter here.
        std::copy(b.begin(), b.end(), exact.get());
        (void)exif_update_for_output({exact.get(), b.size()}, 70000, 5);
    }
}

}  // namespace
}  // namespace varnwick
