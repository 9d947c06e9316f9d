/*
 * Builds cartridge files in memory with CrtWriter, alters or cuts them, and checks what the CRT
 * parser reports. The parser is entered in three ways: with a byte vector, with a reader callback
 * that serves ranges on request, and with the path of a file on disk. Failures are mostly compared
 * as whole English messages, so the reported offset is tested together with the reason. A writer's
 * bytes() builds a new buffer from the fields as they are at that moment, so fields must be set
 * before the call and a later change needs another call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64_file_writers.hpp"
#include "domain/language.hpp"
#include "infra/preview/crt_reader.hpp"
#include "preview_fixtures.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::CrtWriter;
using testing::Packet;

class Crt : public ::testing::Test {
protected:
    // Folds success and failure into one string, so a table of faults can also hold a valid file
    // with "ok" as its expected text.
    static std::string error_of(const Bytes& b) {
        auto r = crt_parse_bytes(b, CancelFlag{});
        return r.ok() ? "ok" : test::english(r.error());
    }
};

TEST_F(Crt, ATwoBankCartridge) {
    CrtWriter w;
    w.hardware = 19;
    // The fields are type, bank, load address, image size, packet length and data bytes written. A
    // length of 0 lets the writer fill in 16 + 8192. The third packet gives 16, the bare header,
    // and writes no data.
    w.packets = {{0, 0, 0x8000, 8192, 0, 8192}, {0, 1, 0x8000, 8192, 0, 8192}, {1, 1, 0xA000, 8192, 16, 0}};
    const Bytes b = w.bytes();
    auto r = crt_parse_bytes(b, CancelFlag{});
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->name, "TEST");
    EXPECT_EQ(r->machine, CrtMachine::C64);
    EXPECT_EQ(r->file_length, b.size());
    EXPECT_EQ(r->bank_count, 2u);  // bank 1 twice
    // Two packets carry 8192 bytes each; the RAM packet adds nothing.
    EXPECT_EQ(r->data_size, 16384u);
    ASSERT_EQ(r->chips.size(), 3u);
    // The first number is where the packet's own header starts: the 64-byte file header plus the
    // whole first packet, 8272 in all. The data follows 16 bytes later.
    EXPECT_EQ(r->chips[1], (CrtChip{64 + 16 + 8192, 8192, 0, 1, 0x8000, 8192}));
    EXPECT_EQ(r->chips[2].data_length, 0u);  // RAM without data
    EXPECT_EQ(word(Language::English, crt_hardware_name(*r)), "Magic Desk");
}

TEST_F(Crt, NoPacketsIsValid) {
    auto r = crt_parse_bytes(CrtWriter{}.bytes(), CancelFlag{});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->chips.empty());
    EXPECT_EQ(r->file_length, 64u);
    EXPECT_EQ(r->bank_count, 0u);
}

TEST_F(Crt, FormatErrorsAndWhereTheyAre) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // Starts from a valid file with one default packet and applies a single change, so the fault
    // under test is the only one present.
    auto with = [](auto change) {
        CrtWriter w;
        w.packets = {Packet{}};
        change(w);
        return w.bytes();
    };
    Bytes truncated = with([](CrtWriter&) {});
    truncated.resize(truncated.size() - 100);
    Bytes half_packet_header = with([](CrtWriter&) {});
    // Adds 10 bytes after the complete first packet, fewer than the 16 a packet header takes. The
    // error is expected at 64 + 16 + 8192 = 0x2050, where the second header begins.
    half_packet_header.resize(64 + 16 + 8192 + 10);
    std::memcpy(half_packet_header.data() + 64 + 16 + 8192, "CHIP", 4);
    Bytes short_header = with([](CrtWriter& w) { w.packets.clear(), w.header_length = 100; });
    // 80 bytes are enough for the fixed 64-byte part, so the declared length of 100 is read and
    // accepted before the file turns out too short. The error names the end of the file, 0x50.
    short_header.resize(80);
    Bytes not_chip = with([](CrtWriter&) {});
    not_chip[64] = 'X';
    // The offsets follow the layout: $000010 is the header length field, $000040 the first packet
    // after a 64-byte header, and $001FEC the end of a cut file.
    const std::vector<Case> cases = {
        {"40 bytes", Bytes(40, 0), "CRT @ $000000 — Incomplete header"},
        {"letter instead of a space", with([](CrtWriter& w) { w.signature[15] = 'X'; }),
         "CRT @ $000000 — Missing Commodore cartridge signature"},
        {"header length 63", with([](CrtWriter& w) { w.header_length = 63; }),
         "CRT @ $000010 — Invalid CRT header length"},
        {"header length 64 MiB + 1", with([](CrtWriter& w) { w.header_length = 67'108'865; }),
         "CRT @ $000010 — Invalid CRT header length"},
        {"header longer than the file", short_header, "CRT @ $000050 — Unexpected end of file"},
        {"data cut short", truncated, "CRT @ $001FEC — Unexpected end of file"},
        {"packet header cut short", half_packet_header, "CRT @ $002050 — Incomplete header"},
        {"not a CHIP packet", not_chip, "CRT @ $000040 — Expected a CHIP packet"},
        {"packet shorter than its header", with([](CrtWriter& w) {
             // 15 is one byte less than the packet header itself takes.
             w.packets = {{0, 0, 0x8000, 0, 15, 0}};
         }),
         "CRT @ $000040 — CHIP packet is shorter than its header"},
        {"ROM without data", with([](CrtWriter& w) {
             w.packets = {{0, 0, 0x8000, 8192, 16, 0}};
         }),
         "CRT @ $000040 — CHIP packet length disagrees with its image size"},
        {"RAM without data", with([](CrtWriter& w) {
             // Differs from the case above only in its type, 1 instead of 0: RAM may leave out its
             // image, ROM may not.
             w.packets = {{1, 0, 0x8000, 8192, 16, 0}};
         }),
         "ok"},
    };
    // (The cut file ends at 64 + 16 + 8192 − 100 = 0x1FEC.)
    for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
}

TEST_F(Crt, TheSizeLimitCountsFromTheHeader) {
    // A header of exactly 64 MiB is accepted; the packet after it is not. The
    // file is served by a reader that makes up the header's zero bytes.
    CrtWriter w;
    w.header_length = 67'108'864;
    // The writer produces just 64 bytes for so large a header length, so no 64 MiB buffer is
    // needed.
    const Bytes head = w.bytes();  // the first 64 bytes
    w.packets = {Packet{}};
    const Bytes with_packet = w.bytes();
    const Bytes packet(with_packet.begin() + 64, with_packet.end());
    // has_packet is captured by value because the returned reader outlives this call. The writer
    // and both buffers are captured by reference and must stay alive while the parser runs.
    auto serve = [&](bool has_packet) {
        return [&, has_packet](std::uint64_t offset, std::span<std::uint8_t> out) -> Result<std::size_t> {
            const std::uint64_t end = w.header_length + (has_packet ? packet.size() : 0);
            std::size_t n = 0;
            for (; n < out.size() && offset + n < end; ++n) {
                const std::uint64_t at = offset + n;
                // Three ranges: the real 64 bytes, made-up zeros up to the header length, then the
                // packet.
                out[n] = at < 64 ? head[at] : at < w.header_length ? 0 : packet[at - w.header_length];
            }
            // A count below the requested size, down to 0, tells the parser that the file ends
            // here.
            return n;
        };
    };
    EXPECT_TRUE(crt_parse_source(serve(false), CancelFlag{}).ok());
    auto r = crt_parse_source(serve(true), CancelFlag{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::english(r.error()), "CRT @ $4000000 — CRT viewer limit is 64 MiB");
}

TEST_F(Crt, NamesAndHardware) {
    struct Case {
        CrtMachine machine;
        std::string signature;
        std::uint16_t type;
        std::uint8_t subtype;
        const char* name;
    };
    // The number has a meaning only together with the machine, and for some types with the
    // subtype: 36 is Retro Replay with subtype 0 and Nordic Replay with 1. Numbers without a name
    // must give "Unknown" and still parse.
    for (const Case& c : {
             Case{CrtMachine::C64, "C64 CARTRIDGE   ", 36, 0, "Retro Replay"},
             Case{CrtMachine::C64, "C64 CARTRIDGE   ", 36, 1, "Nordic Replay"},
             Case{CrtMachine::C64, "C64 CARTRIDGE   ", 57, 1, "Hucky"},
             Case{CrtMachine::C64, "C64 CARTRIDGE   ", 86, 0, "Megabyter"},
             Case{CrtMachine::C64, "C64 CARTRIDGE   ", 87, 0, "Unknown"},
             Case{CrtMachine::C128, "C128 CARTRIDGE  ", 3, 0, "Comal 80"},
             Case{CrtMachine::C128, "C128 CARTRIDGE  ", 6, 0, "Unknown"},
             Case{CrtMachine::Vic20, "VIC20 CARTRIDGE ", 1, 0, "Unknown"},
             Case{CrtMachine::Plus4, "PLUS4 CARTRIDGE ", 0, 0, "Generic"},
             Case{CrtMachine::CbmII, "CBM2 CARTRIDGE  ", 0, 0, "Generic"},
         }) {
        CrtWriter w;
        w.signature = c.signature;
        w.hardware = c.type;
        w.subtype = c.subtype;
        auto r = crt_parse_bytes(w.bytes(), CancelFlag{});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->machine, c.machine);
        EXPECT_EQ(word(Language::English, crt_hardware_name(*r)), c.name) << c.signature << c.type;
    }
    CrtWriter w;
    // Fills the 32-byte field completely with no zero at its end, so the reader has to stop at the
    // field's limit.
    w.name.assign(32, 'A');
    EXPECT_EQ(crt_parse_bytes(w.bytes(), CancelFlag{})->name, std::string(32, 'A'));
    // A zero byte ends the name, and what follows it is ignored.
    w.name = {'A', 'B', 'C', 0, 'D', 'E'};
    EXPECT_EQ(crt_parse_bytes(w.bytes(), CancelFlag{})->name, "ABC");
    // 0xA0 is not ASCII and becomes the replacement character U+FFFD, three bytes in UTF-8. The
    // trailing spaces are dropped.
    w.name = {'X', 0xA0, ' ', ' '};
    EXPECT_EQ(crt_parse_bytes(w.bytes(), CancelFlag{})->name, "X\xEF\xBF\xBD");
}

TEST_F(Crt, LocalFilesAreWalkedWhereTheyLieAndCancelStops) {
    testing::TempDir dir;
    CrtWriter w;
    w.packets = {Packet{}, Packet{0, 1}};
    testing::write_file(dir / "game.crt", w.bytes());
    auto r = crt_parse((dir / "game.crt").string(), CancelFlag{});
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->chips.size(), 2u);
    CancelFlag cancelled;
    // Cancelled before the call, so the result does not depend on timing. The same file has just
    // parsed without error, which leaves the flag as the only cause.
    cancelled.cancel();
    auto c = crt_parse((dir / "game.crt").string(), cancelled);
    ASSERT_FALSE(c.ok());
    EXPECT_TRUE(c.error().is_cancelled());
    auto missing = crt_parse((dir / "none.crt").string(), CancelFlag{});
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace varnwick
