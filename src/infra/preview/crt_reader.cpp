/*
 * Turns a cartridge image into a CrtHeader by walking it from the fixed 64-byte header through its
 * CHIP packets. The walk sees the data only through a read callback, so the same parser serves an
 * open local file and a block of bytes in memory. Packet headers are read exactly, while ROM data
 * is passed over with a probe of its last byte. The first format error, read error or cancellation
 * ends the walk and no partial header is returned. The name functions then turn the numeric fields
 * into display text.
 */
#include "infra/preview/crt_reader.hpp"

#include <array>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

struct Signature {
    std::string_view text;
    CrtMachine machine;
};
// Each text is padded with spaces to exactly 16 characters because the parser compares 16 bytes; a
// shorter text would be read past its end.
constexpr std::array<Signature, 5> kSignatures = {{
    {"C64 CARTRIDGE   ", CrtMachine::C64},
    {"C128 CARTRIDGE  ", CrtMachine::C128},
    {"CBM2 CARTRIDGE  ", CrtMachine::CbmII},
    {"VIC20 CARTRIDGE ", CrtMachine::Vic20},
    {"PLUS4 CARTRIDGE ", CrtMachine::Plus4},
}};

// The position is the hardware type minus one: type 1 is "Action Replay", type 86 is "Megabyter".
// An entry put in or taken out in the middle would rename every type after it.
constexpr std::array<std::string_view, 86> kC64Hardware = {
    "Action Replay",
    "KCS Power Cartridge",
    "Final Cartridge III",
    "Simons' BASIC",
    "Ocean",
    "Expert Cartridge",
    "Fun Play",
    "Super Games",
    "Atomic Power",
    "Epyx FastLoad",
    "Westermann Learning",
    "REX Utility",
    "Final Cartridge I",
    "Magic Formel",
    "C64 Game System",
    "Warp Speed",
    "Dinamic",
    "Zaxxon",
    "Magic Desk",
    "Super Snapshot V5",
    "Comal 80",
    "Structured BASIC",
    "Ross",
    "Dela EP64",
    "Dela EP7x8",
    "Dela EP256",
    "REX EP256",
    "Mikro Assembler",
    "Final Cartridge Plus",
    "Action Replay 4",
    "StarDOS",
    "EasyFlash",
    "EasyFlash Xbank",
    "Capture",
    "Action Replay 3",
    "Retro Replay",
    "MMC64",
    "MMC Replay",
    "IDE64",
    "Super Snapshot V4",
    "IEEE-488",
    "Game Killer",
    "Prophet64",
    "EXOS",
    "Freeze Frame",
    "Freeze Machine",
    "Snapshot64",
    "Super Explode V5",
    "Magic Voice",
    "Action Replay 2",
    "MACH 5",
    "Diashow-Maker",
    "Pagefox",
    "Kingsoft",
    "Silverrock 128K",
    "Formel 64",
    "RGCD",
    "RR-Net MK3",
    "EasyCalc",
    "GMod2",
    "MAX Basic",
    "GMod3",
    "ZIPP-CODE 48",
    "Blackbox V8",
    "Blackbox V3",
    "Blackbox V4",
    "REX RAM-Floppy",
    "BIS-Plus",
    "SD-BOX",
    "MultiMAX",
    "Blackbox V9",
    "Lt. Kernal Host Adaptor",
    "RAMLink",
    "Drean / H.E.R.O.",
    "IEEE Flash! 64",
    "HES Turtle Graphics II",
    "Freeze Frame MK2",
    "Partner 64",
    "Hyper-BASIC",
    "Universal Cartridge 1",
    "Universal Cartridge 1.5",
    "Universal Cartridge 2",
    "BMP Data Turbo 2000",
    "Profi-DOS",
    "Magic Desk 16",
    "Megabyter",
};

constexpr std::array<std::string_view, 5> kC128Hardware = {"Warp Speed 128", "Partner 128", "Comal 80",
                                                           "Magic Desk 128", "GMod2-C128"};

std::uint32_t be32(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
std::uint16_t be16(const std::uint8_t* b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }

// The offset is shown in hexadecimal with at least six digits, so 64 becomes $000040.
Error crt_error(std::uint64_t offset, Message message) {
    return Error(ErrorKind::InvalidData, Message::outside(fmt::format("CRT @ ${:06X} — ", offset)) + std::move(message));
}

Message incomplete_header() { return msg("Incomplete header"); }

// Reads exactly out.size() bytes at `offset`; a short read is "Incomplete
// header" there. Zero bytes at the end of the data report `ended`.
Status crt_read_exact(const CrtReadAt& read_at, std::uint64_t offset, std::span<std::uint8_t> out,
                      bool* ended = nullptr) {
    auto got = read_at(offset, out);
    if (!got) return std::move(got).take_error();
    // Zero bytes count as a regular end only for a caller that passes `ended`. A packet header cut
    // off after 1 to 15 bytes is still an error, and so is an empty file, whose first read passes
    // no flag.
    if (*got == 0 && ended) {
        *ended = true;
        return {};
    }
    if (*got < out.size()) return crt_error(offset, incomplete_header());
    return {};
}

// Passes over `count` bytes from `offset`; the data ending first is
// "Unexpected end of file" where it ended.
Status crt_skip(const CrtReadAt& read_at, std::uint64_t offset, std::uint64_t count) {
    if (count == 0) return {};
    // Only whether the last byte exists matters; the bytes themselves are not kept.
    std::uint8_t last = 0;
    // The callback returns fewer bytes only where the data ends, so one byte read at the last
    // position proves that the whole range is there.
    auto got = read_at(offset + count - 1, std::span<std::uint8_t>(&last, 1));
    if (!got) return std::move(got).take_error();
    if (*got == 1) return {};
    // Find where the data ends: the first offset past `offset` holding nothing.
    std::uint64_t lo = offset, hi = offset + count - 1;  // a byte at lo − 1 exists (or lo = offset); none at hi
    // Halves the range until lo and hi meet at the first offset without a byte. With offset 64,
    // count 36 and data ending at 80, hi starts at 99 and drops to 81, lo climbs to 73, 78 and 80,
    // then hi becomes 80, which is the offset reported.
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        auto probe = read_at(mid, std::span<std::uint8_t>(&last, 1));
        if (!probe) return std::move(probe).take_error();
        if (*probe == 1)
            lo = mid + 1;
        else
            hi = mid;
    }
    return crt_error(lo, msg("Unexpected end of file"));
}

}  // namespace

std::string_view crt_machine_name(CrtMachine machine) {
    switch (machine) {
        case CrtMachine::C64:
            return "C64";
        case CrtMachine::C128:
            return "C128";
        case CrtMachine::CbmII:
            return "CBM-II";
        case CrtMachine::Vic20:
            return "VIC-20";
        case CrtMachine::Plus4:
            return "Plus/4";
    }
    // Reached only by a value that is none of the enumerators.
    return "C64";
}

// Type 0 is answered first because the tables begin at type 1 and the index type − 1 would wrap.
// The subtype cases must come before the table, which also has names for those types: type 36 is
// "Nordic Replay" with subtype 1 and "Retro Replay" with any other. A nonzero type on a machine
// without a table is "Unknown".
Message crt_hardware_name(const CrtHeader& h) {
    if (h.hardware_type == 0) return msg("Generic");
    if (h.machine == CrtMachine::C64) {
        if (h.hardware_type == 36 && h.subtype == 1) return Message::outside("Nordic Replay");
        if (h.hardware_type == 57 && h.subtype == 1) return Message::outside("Hucky");
        if (h.hardware_type <= kC64Hardware.size()) return Message::outside(std::string(kC64Hardware[h.hardware_type - 1]));
        return msg("Unknown");
    }
    if (h.machine == CrtMachine::C128 && h.hardware_type <= kC128Hardware.size())
        return Message::outside(std::string(kC128Hardware[h.hardware_type - 1]));
    return msg("Unknown");
}

Result<CrtHeader> crt_parse_source(const CrtReadAt& read_at, const CancelFlag& cancel) {
    if (cancel.is_cancelled()) return preview_interrupted();
    std::array<std::uint8_t, 64> head{};
    if (Status s = crt_read_exact(read_at, 0, head); !s) return std::move(s).take_error();
    CrtHeader header;
    bool known = false;
    for (const auto& sig : kSignatures) {
        if (std::memcmp(head.data(), sig.text.data(), 16) == 0) {
            header.machine = sig.machine;
            known = true;
        }
    }
    if (!known) return crt_error(0, msg("Missing Commodore cartridge signature"));
    const std::uint32_t header_length = be32(head.data() + 0x10);
    // The lower bound keeps header_length − 64 from wrapping, since 64 bytes have already been
    // read. A longer header is accepted; its extra bytes are passed over, and the packets start at
    // header_length, not at 64.
    if (header_length < 64 || header_length > kCrtSizeLimit) return crt_error(0x10, msg("Invalid CRT header length"));
    if (Status s = crt_skip(read_at, 64, header_length - 64); !s) return std::move(s).take_error();
    header.version = be16(head.data() + 0x14);
    header.hardware_type = be16(head.data() + 0x16);
    header.exrom = head[0x18];
    header.game = head[0x19];
    header.subtype = head[0x1A];
    // The name field is 32 bytes and ends early at a zero byte. Bytes outside printable ASCII
    // become U+FFFD, so the name is valid UTF-8 whatever the file holds.
    for (std::size_t i = 0x20; i < 0x40 && head[i] != 0; ++i) {
        if (head[i] >= 0x20 && head[i] <= 0x7E)
            header.name += static_cast<char>(head[i]);
        else
            append_utf8(header.name, 0xFFFD);
    }
    header.name = std::string(trim_unicode_space_end(header.name));

    std::uint64_t p = header_length;
    std::set<std::uint16_t> banks;
    // p stands at the start of a packet on every turn and grows by at least 16, so the loop cannot
    // stall. The regular way out is data that ends exactly where a packet would begin.
    for (;;) {
        std::array<std::uint8_t, 16> packet{};
        bool ended = false;
        if (Status s = crt_read_exact(read_at, p, packet, &ended); !s) return std::move(s).take_error();
        if (ended) break;
        if (cancel.is_cancelled()) return preview_interrupted();
        // Tested before the packet is added, so exactly 65,536 packets pass and one more is
        // refused.
        if (header.chips.size() == kCrtPacketLimit) return crt_error(p, msg("Too many CHIP packets to preview"));
        if (std::memcmp(packet.data(), "CHIP", 4) != 0) return crt_error(p, msg("Expected a CHIP packet"));
        const std::uint32_t length = be32(packet.data() + 4);
        // The length counts the packet's own 16-byte header, and this test keeps the subtraction
        // below from wrapping. A length of 0x2010 leaves 0x2000 data bytes, which the image size
        // has to match.
        if (length < 16) return crt_error(p, msg("CHIP packet is shorter than its header"));
        CrtChip chip;
        chip.offset = p;
        chip.data_length = length - 16;
        chip.chip_type = be16(packet.data() + 8);
        chip.bank = be16(packet.data() + 10);
        chip.load_address = be16(packet.data() + 12);
        chip.image_size = be16(packet.data() + 14);
        // A type 1 packet may state an image size and carry no data; in all other packets the two
        // sizes must agree.
        const bool ram_without_data = chip.chip_type == 1 && chip.data_length == 0;
        if (chip.data_length != chip.image_size && !ram_without_data)
            return crt_error(p, msg("CHIP packet length disagrees with its image size"));
        // The sum is made in 64 bits and cannot overflow: p is at most the limit and the length
        // has 32 bits. Testing before the skip reports an oversize packet as such, not as an early
        // end of the data.
        if (p + length > kCrtSizeLimit) return crt_error(p, msg("CRT viewer limit is 64 MiB"));
        if (Status s = crt_skip(read_at, p + 16, chip.data_length); !s) return std::move(s).take_error();
        // The set keeps one entry per bank number, so two chips in the same bank count as one
        // bank.
        banks.insert(chip.bank);
        header.data_size += chip.data_length;
        header.chips.push_back(chip);
        p += length;
    }
    header.file_length = p;
    header.bank_count = banks.size();
    return header;
}

Result<CrtHeader> crt_parse_bytes(std::span<const std::uint8_t> bytes, const CancelFlag& cancel) {
    return crt_parse_source(
        [bytes](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<std::size_t> {
            // This test keeps the subtraction below from wrapping, and its zero is what the parser
            // takes as the end of the data.
            if (offset >= bytes.size()) return std::size_t{0};
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes.size() - offset));
            std::memcpy(out.data(), bytes.data() + offset, n);
            return n;
        },
        cancel);
}

Result<CrtHeader> crt_parse(const std::string& location, const CancelFlag& cancel) {
    if (preview_reads_in_place(location)) {
        if (cancel.is_cancelled()) return preview_interrupted();
        auto file = platform::RandomReadFile::open(location);
        if (!file) return std::move(file).take_error();
        // The callback holds only a reference, so the file must stay open until the parse returns.
        const auto& f = *file;
        return crt_parse_source(
            [&f](std::uint64_t offset, std::span<std::uint8_t> out) { return f.read_at(offset, out); }, cancel);
    }
    auto read = preview_read(location, kCrtSizeLimit, false, cancel);
    if (!read) return std::move(read).take_error();
    return crt_parse_bytes(read->bytes, cancel);
}

}  // namespace varnwick
