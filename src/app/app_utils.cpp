/*
 * Converts text two digits at a time, high half first.
 */
#include "app/app_utils.hpp"

namespace varnwick {

std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view hex) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        // Reached by every other character, so only A to F give a right value: 'F' gives 5 + 10 =
        // 15.
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

}  // namespace varnwick
