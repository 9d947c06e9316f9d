/*
 * Checks the header of a PSID or RSID file and lays its fields out as a labelled text. sid_parse
 * reads the beginning of the file and hands it to sid_header_text, which tests sizes and ranges
 * before it reads the fields that depend on them. Header numbers are big-endian, while a load
 * address stored with the data is little-endian. Any failed check ends in an error, so no partly
 * filled text is returned.
 */
#include "infra/preview/sid_header.hpp"

#include <vector>

#include <fmt/format.h>

#include "domain/byte_fields.hpp"
#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {
namespace {

using Bytes = std::span<const std::uint8_t>;

Error invalid() { return Error(ErrorKind::InvalidData, msg("Incomplete or invalid SID header")); }

std::string address(std::uint32_t a) { return fmt::format("${:04X}", a); }

Message model_name(unsigned bits) {
    switch (bits & 3) {
        case 1:
            return Message::outside("MOS 6581");
        case 2:
            return Message::outside("MOS 8580");
        case 3:
            return Message::outside("MOS 6581 / 8580");
        default:
            return msg("Unspecified");
    }
}

Message video_name(unsigned bits) {
    switch (bits & 3) {
        case 1:
            return Message::outside("PAL");
        case 2:
            return Message::outside("NTSC");
        case 3:
            return Message::outside("PAL / NTSC");
        default:
            return msg("Unspecified");
    }
}

// The byte holds the middle two digits of a $Dxx0 address: 0x42 to 0x7E gives $D420 to $D7E0, and
// 0xE0 upwards gives $DE00 to $DFE0. Zero fails, so an absent chip is not listed.
bool usable_sid_address(std::uint8_t b) { return b % 2 == 0 && ((b >= 0x42 && b <= 0x7E) || b >= 0xE0); }

struct Texts {
    std::string title, author, released;
};

// Version 5 may spread the three texts over the 96 bytes of the fixed fields,
// separated by NUL bytes.
Texts header_texts(Bytes b, std::uint16_t version) {
    // Needs at least 0x76 bytes, which the caller has checked; the last field ends there.
    Texts t{byte_field_text(b.subspan(0x16, 32)), byte_field_text(b.subspan(0x36, 32)),
            byte_field_text(b.subspan(0x56, 32))};
    if (version != 5 || b[0x16] == 0) return t;
    std::vector<Bytes> pieces;
    std::size_t start = 0x16;
    // Runs one step past the area so that a text reaching its end is closed too. Consecutive NUL
    // bytes add no empty piece.
    for (std::size_t i = 0x16; i <= 0x76; ++i) {
        if (i == 0x76 || b[i] == 0) {
            if (i > start) pieces.push_back(b.subspan(start, i - start));
            start = i + 1;
        }
    }
    // With any other count it is unclear which text is which, so the fixed fields stand.
    if (pieces.size() != 3) return t;
    return Texts{byte_field_text(pieces[0]), byte_field_text(pieces[1]), byte_field_text(pieces[2])};
}

}  // namespace

Result<SidHeaderText> sid_header_text(Bytes b) {
    const std::size_t n = b.size();
    if (n < 4) return invalid();
    const std::string magic(reinterpret_cast<const char*>(b.data()), 4);
    const bool rsid = magic == "RSID";
    if (magic != "PSID" && !rsid) return invalid();
    if (n < 118) return invalid();
    const std::uint16_t version = load_be16(b, 0x04);
    if (version < 1 || version > 5 || (rsid && version == 1))
        return Error(ErrorKind::InvalidData, msg("Unsupported {} version {}", magic, version));
    const std::uint16_t data_offset = load_be16(b, 0x06);
    // From version 2 on, this also guarantees that the flags at 0x76 and the chip bytes at 0x7A
    // and 0x7B can be read below.
    if (data_offset != (version == 1 ? 0x76 : 0x7C) || n <= data_offset) return invalid();
    const std::uint16_t songs = load_be16(b, 0x0E);
    const std::uint16_t start_song = load_be16(b, 0x10);
    if (songs < 1 || songs > 256 || start_song < 1 || start_song > songs) return invalid();
    std::uint16_t load = load_be16(b, 0x08);
    const std::uint16_t init = load_be16(b, 0x0A);
    const std::uint16_t play = load_be16(b, 0x0C);
    const bool speed_zero = b[0x12] == 0 && b[0x13] == 0 && b[0x14] == 0 && b[0x15] == 0;
    if (rsid && (load != 0 || play != 0 || !speed_zero)) return invalid();
    // Zero means that the data begins with its own load address, low byte first: 01 08 gives
    // $0801.
    if (load == 0) {
        if (n < std::size_t{data_offset} + 2) return invalid();
        load = static_cast<std::uint16_t>(b[data_offset] | (b[data_offset + 1] << 8));
    }
    // In version 1 the data already starts at 0x76, so there are no flags to read.
    const std::uint16_t flags = version >= 2 ? load_be16(b, 0x76) : 0;

    std::string init_text;
    // A zero init address has a meaning set by the flags: bit 1 marks BASIC in an RSID, bit 0
    // marks MUS data in a PSID. Otherwise the load address is shown.
    if (init != 0)
        init_text = address(init);
    else if (rsid && (flags & 2))
        init_text = "BASIC";
    else if (!rsid && (flags & 1))
        init_text = "MUS";
    else
        init_text = address(load);

    // Two bits per chip: 4 and 5 for the first, 6 and 7 for the second, 8 and 9 for the third. A
    // later chip with zero bits takes the first one's model.
    const unsigned first_model = (flags >> 4) & 3;
    Message model = model_name(first_model);
    auto add_chip = [&](int number, std::uint8_t addr, unsigned bits) {
        if (!usable_sid_address(addr)) return;
        model += Message::outside(fmt::format("\n    SID {}: ", number));
        model += model_name(bits == 0 ? first_model : bits);
        model += Message::outside(fmt::format(" @ {}", address(0xD000 + 16u * addr)));
    };
    if (version == 3 || version == 4) add_chip(2, b[0x7A], (flags >> 6) & 3);
    if (version == 4) add_chip(3, b[0x7B], (flags >> 8) & 3);

    const Texts texts = header_texts(b, version);
    SidHeaderText out;
    out.format = fmt::format("{} v{}", magic, version);
    // The labels are ours; the values and the layout around them are not words.
    const auto glue = [](std::string text) { return Message::outside(std::move(text)); };
    Message& t = out.text;
    t += msg("Title") + glue(": " + texts.title + "\n");
    t += msg("Author") + glue(": " + texts.author + "\n");
    t += msg("Release") + glue(": " + texts.released + "\n");
    t += msg("Subtunes") + glue(fmt::format(": {} (", songs)) + msg("default") + glue(fmt::format(": {})\n\n", start_song));
    t += msg("SID model") + glue(": ") + std::move(model) + glue("\n");
    t += msg("Video standard") + glue(": ") + video_name((flags >> 2) & 3) + glue("\n\n");
    t += msg("Format") + glue(": " + out.format + "\n");
    t += msg("Load address") + glue(fmt::format(": {}\nInit: {}\nPlay: ", address(load), init_text));
    t += play != 0 ? glue(address(play)) : msg("Interrupt handler");
    return out;
}

// Reads in partial mode, so a long file is cut, not refused. The size checks then see the bytes
// read, so kSidHeaderBytes must cover 126: the 0x7C header and a two-byte load address.
Result<SidHeaderText> sid_parse(const std::string& location, const CancelFlag& cancel) {
    auto read = preview_read(location, kSidHeaderBytes, true, cancel);
    if (!read) return std::move(read).take_error();
    return sid_header_text(read->bytes);
}

}  // namespace varnwick
