#pragma once
// Small pure routines that other parts of the interface call with an exact
// rule: the byte pairs of the hex search.
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnwick {

// "A900ff" → {0xA9, 0x00, 0xFF}. The caller has checked the text: a non-empty,
// even number of hexadecimal digits.
std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view hex);

}  // namespace varnwick
