#pragma once
// The header of a Commodore 64 music file (PSID or RSID) as a short text:
// title, author, release, subtunes, chip model, video standard, format and
// the load, init and play addresses. Only the first 126 bytes are read.
#include <cstdint>
#include <span>
#include <string>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::uint64_t kSidHeaderBytes = 126;

struct SidHeaderText {
    Message text;
    std::string format;  // "PSID v2"
};

// Validates the header bytes (at most the first 126 of the file) and builds
// the text. Errors: "Incomplete or invalid SID header", "Unsupported {} version {}".
Result<SidHeaderText> sid_header_text(std::span<const std::uint8_t> bytes);

// Reads the first 126 bytes of the file and runs sid_header_text on them.
Result<SidHeaderText> sid_parse(const std::string& location, const CancelFlag& cancel);

}  // namespace varnwick
