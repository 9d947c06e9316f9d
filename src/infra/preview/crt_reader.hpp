#pragma once
// Cartridge images (.crt) for Commodore machines: the header facts and the
// position and attributes of every CHIP packet, read in one pass without
// keeping any ROM data.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

enum class CrtMachine : std::uint8_t { C64, C128, CbmII, Vic20, Plus4 };

struct CrtChip {
    std::uint64_t offset = 0;  // of the packet's "CHIP" tag
    std::uint64_t data_length = 0;
    std::uint16_t chip_type = 0;
    std::uint16_t bank = 0;
    std::uint16_t load_address = 0;
    std::uint16_t image_size = 0;
    friend bool operator==(const CrtChip&, const CrtChip&) = default;
};

struct CrtHeader {
    std::string name;
    std::vector<CrtChip> chips;
    CrtMachine machine = CrtMachine::C64;
    std::uint64_t file_length = 0;  // header plus all packets
    std::uint64_t bank_count = 0;
    std::uint64_t data_size = 0;
    std::uint16_t version = 0;
    std::uint16_t hardware_type = 0;
    std::uint8_t subtype = 0;
    std::uint8_t exrom = 0;
    std::uint8_t game = 0;
};

inline constexpr std::uint64_t kCrtSizeLimit = 67'108'864;
inline constexpr std::size_t kCrtPacketLimit = 65'536;

// "C64", "C128", "CBM-II", "VIC-20", "Plus/4".
std::string_view crt_machine_name(CrtMachine machine);

// The cartridge hardware named by the type id (and the subtype for the two
// C64 types that have one); "Generic" / "Unknown" in the interface language.
Message crt_hardware_name(const CrtHeader& header);

// Reads up to `out.size()` bytes at `offset`; fewer only where the data ends.
using CrtReadAt = std::function<Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> out)>;

// Walks the file front to back. Format errors are of the invalid-data kind
// with the text "CRT @ $XXXXXX — {message}"; a set cancel flag gives the
// interrupted kind; errors of `read_at` pass through unchanged.
Result<CrtHeader> crt_parse_source(const CrtReadAt& read_at, const CancelFlag& cancel);
Result<CrtHeader> crt_parse_bytes(std::span<const std::uint8_t> bytes, const CancelFlag& cancel);

// A local file is read where it lies; anything else through the preview read
// (whole, at most 64 MiB).
Result<CrtHeader> crt_parse(const std::string& location, const CancelFlag& cancel);

}  // namespace varnwick
