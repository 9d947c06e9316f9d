#pragma once
// Writers of Commodore 64 tune and cartridge files with the fields a test
// changes: the fixtures of the header tests and the seeds of the damage test.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace varnwick::testing {

using C64Bytes = std::vector<std::uint8_t>;

// A header as a tune file starts, with the fields a test changes.
struct SidWriter {
    std::string magic = "PSID";
    std::uint16_t version = 2;
    std::uint16_t load = 0x1000, init = 0x1000, play = 0x1003;
    std::uint16_t songs = 3, start = 1;
    std::uint32_t speed = 0;
    std::string title = "Commando", author = "Rob Hubbard", released = "1985 Elite";
    std::uint16_t flags = 0x0014;  // PAL, MOS 6581
    std::uint8_t sid2 = 0, sid3 = 0;
    std::vector<std::uint8_t> data = {0x00, 0x10, 0xEA};

    C64Bytes bytes() const {
        const std::size_t offset = version == 1 ? 0x76 : 0x7C;
        C64Bytes b(offset, 0);
        auto put16 = [&b](std::size_t at, std::uint16_t v) {
            b[at] = std::uint8_t(v >> 8);
            b[at + 1] = std::uint8_t(v);
        };
        for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(magic[std::size_t(i)]);
        put16(4, version);
        put16(6, std::uint16_t(offset));
        put16(8, load);
        put16(0x0A, init);
        put16(0x0C, play);
        put16(0x0E, songs);
        put16(0x10, start);
        for (int i = 0; i < 4; ++i) b[0x12 + std::size_t(i)] = std::uint8_t(speed >> (24 - 8 * i));
        auto text = [&b](std::size_t at, const std::string& t) {
            for (std::size_t i = 0; i < t.size() && i < 32; ++i) b[at + i] = std::uint8_t(t[i]);
        };
        text(0x16, title);
        text(0x36, author);
        text(0x56, released);
        if (version >= 2) {
            put16(0x76, flags);
            b[0x7A] = sid2;
            b[0x7B] = sid3;
        }
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

struct Packet {
    std::uint16_t type = 0, bank = 0, load = 0x8000, image_size = 8192;
    std::uint32_t length = 0;  // 0: 16 + image size
    std::size_t data = 8192;   // bytes actually written after the header
};

// A cartridge file with the header fields a test changes and its packets.
struct CrtWriter {
    std::string signature = "C64 CARTRIDGE   ";
    std::uint32_t header_length = 64;
    std::uint16_t version = 0x0100, hardware = 0;
    std::uint8_t exrom = 0, game = 1, subtype = 0;
    std::vector<std::uint8_t> name = {'T', 'E', 'S', 'T'};
    std::vector<Packet> packets;

    C64Bytes bytes() const {
        // Headers longer than a test needs to read stay 64 bytes long.
        C64Bytes b(header_length >= 64 && header_length <= 65536 ? header_length : 64, 0);
        std::memcpy(b.data(), signature.data(), 16);
        auto put32 = [](C64Bytes& out, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
        };
        auto put16 = [](C64Bytes& out, std::size_t at, std::uint16_t v) {
            out[at] = std::uint8_t(v >> 8);
            out[at + 1] = std::uint8_t(v);
        };
        put32(b, 0x10, header_length);
        put16(b, 0x14, version);
        put16(b, 0x16, hardware);
        b[0x18] = exrom;
        b[0x19] = game;
        b[0x1A] = subtype;
        std::copy(name.begin(), name.end(), b.begin() + 0x20);
        for (const Packet& p : packets) {
            const std::size_t at = b.size();
            b.resize(at + 16 + p.data, 0xEA);
            std::memcpy(b.data() + at, "CHIP", 4);
            put32(b, at + 4, p.length ? p.length : 16u + p.image_size);
            put16(b, at + 8, p.type);
            put16(b, at + 10, p.bank);
            put16(b, at + 12, p.load);
            put16(b, at + 14, p.image_size);
        }
        return b;
    }
};

}  // namespace varnwick::testing
