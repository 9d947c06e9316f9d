/*
 * Checks that hex digits of either case become bytes, the first digit of a pair high.
 */
#include "app/app_utils.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

TEST(HexPairs, HighNibbleFirst) {
    EXPECT_EQ(hex_pairs_to_bytes("A900ff"), (std::vector<std::uint8_t>{0xA9, 0x00, 0xFF}));
    EXPECT_EQ(hex_pairs_to_bytes("0f"), (std::vector<std::uint8_t>{0x0F}));
}

}  // namespace
}  // namespace varnwick
