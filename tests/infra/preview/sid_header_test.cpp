/*
 * Checks how a SID tune's header is turned into labelled text, and which headers are refused.
 * SidWriter supplies a valid tune as bytes; a test changes a few fields or patches the bytes, and
 * passes them to sid_header_text, mostly through text_of. That helper folds success and error into
 * one string, and line then picks out the value under one label, so most cases reduce to comparing
 * two strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64_file_writers.hpp"
#include "domain/language.hpp"
#include "infra/preview/sid_header.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::SidWriter;

class SidHeader : public ::testing::Test {
protected:
    static std::string text_of(const Bytes& b, Language language = Language::English) {
        // 126 bytes are the 124-byte header of version 2 and later plus the two bytes of a load
        // address stored in the data. The minimum keeps the span inside shorter inputs.
        auto r = sid_header_text(std::span<const std::uint8_t>(b.data(), std::min<std::size_t>(b.size(), 126)));
        return r.ok() ? word(language, r->text) : "error: " + word(language, r.error().message);
    }
    // The value of a labelled line (a value may run over several lines: up
    // to the next line that starts with a label or is empty).
    static std::string line(const std::string& text, const std::string& label) {
        // The label must stand at the start of the text or right after a newline, so the same
        // words inside a value are not taken for it.
        std::size_t at = text.rfind(label + ": ", 0) == 0 ? 0 : text.find("\n" + label + ": ");
        if (at == std::string::npos) return "(none)";
        at = text.find(": ", at) + 2;
        std::size_t end = at;
        for (;;) {
            end = text.find('\n', end);
            // A following line that starts with a space belongs to the value. For "MOS 6581\n
            // SID 2: MOS 8580 @ $D420" the search goes past the first newline and returns both
            // lines.
            if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != ' ') break;
            ++end;
        }
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

TEST_F(SidHeader, AVersionTwoTuneInFull) {
    SidWriter w;
    w.load = 0;  // taken from the data: $1000
    auto r = sid_header_text(w.bytes());
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->format, "PSID v2");
    EXPECT_EQ(word(Language::English, r->text),
              "Title: Commando\nAuthor: Rob Hubbard\nRelease: 1985 Elite\nSubtunes: 3 (default: 1)\n\n"
              "SID model: MOS 6581\nVideo standard: PAL\n\nFormat: PSID v2\nLoad address: $1000\nInit: $1000\n"
              "Play: $1003");
}

TEST_F(SidHeader, ValuesByTable) {
    struct Case {
        const char* what;
        SidWriter w;
        const char* label;
        const char* value;
    };
    std::vector<Case> cases;
    // Every case starts from a fresh default tune, so it differs from a valid one just in the
    // fields its lambda sets.
    auto add = [&cases](const char* what, auto change, const char* label, const char* value) {
        SidWriter w;
        change(w);
        cases.push_back({what, w, label, value});
    };
    add(
        "version 1 has no flags", [](SidWriter& w) { w.version = 1; }, "SID model", "Unspecified");
    add(
        "version 1 video", [](SidWriter& w) { w.version = 1; }, "Video standard", "Unspecified");
    // Bits 2 and 3 hold the video standard and bits 4 and 5 the model. 0x0028 sets the upper bit
    // of each pair, giving NTSC and 8580; 0x003C in the next case sets both bits of each, meaning
    // either will do.
    add(
        "8580 NTSC", [](SidWriter& w) { w.flags = 0x0028; }, "SID model", "MOS 8580");
    add(
        "both models", [](SidWriter& w) { w.flags = 0x003C; }, "Video standard", "PAL / NTSC");
    // An RSID tune must have a zero load address and play address, as the refusals below show, so
    // both are cleared along with init to keep this header valid.
    add(
        "BASIC init", [](SidWriter& w) { w.magic = "RSID", w.load = 0, w.play = 0, w.init = 0, w.flags = 0x0002; },
        "Init", "BASIC");
    add(
        "MUS init", [](SidWriter& w) { w.init = 0, w.flags = 0x0001; }, "Init", "MUS");
    add(
        "init falls back to load", [](SidWriter& w) { w.init = 0, w.load = 0xC000; }, "Init", "$C000");
    add(
        "own interrupt handler", [](SidWriter& w) { w.play = 0; }, "Play", "Interrupt handler");
    // The address byte counts in steps of 16 from $D000: 0x42 gives $D420. In 0x0090, bit 4 makes
    // the first chip a 6581 and bit 7 makes the second an 8580.
    add(
        "second SID", [](SidWriter& w) { w.version = 3, w.sid2 = 0x42, w.flags = 0x0090; }, "SID model",
        "MOS 6581\n    SID 2: MOS 8580 @ $D420");
    add(
        "odd second SID address", [](SidWriter& w) { w.version = 3, w.sid2 = 0x43; }, "SID model", "MOS 6581");
    // 0x80 would give $D800. An address that is not accepted drops the extra line but does not
    // refuse the tune.
    add(
        "second SID outside the ranges", [](SidWriter& w) { w.version = 3, w.sid2 = 0x80; }, "SID model", "MOS 6581");
    add(
        "third SID takes the first model", [](SidWriter& w) { w.version = 4, w.sid2 = 0xE0, w.sid3 = 0x50; },
        "SID model", "MOS 6581\n    SID 2: MOS 6581 @ $DE00\n    SID 3: MOS 6581 @ $D500");
    add(
        "version 5 lists no further SID", [](SidWriter& w) { w.version = 5, w.sid2 = 0x42; }, "SID model", "MOS 6581");
    add(
        "blank title", [](SidWriter& w) { w.title = "    "; }, "Title", "—");
    add(
        "Windows-1252 title", [](SidWriter& w) { w.title = "Caf\xE9 \x80"; }, "Title", "Café €");
    add(
        "control bytes become spaces",
        [](SidWriter& w) {
            // The literal is split because a hex escape takes every hex digit that follows:
            // "\x01B" would be read as one escape and swallow the B.
            w.author =
                "A\x01"
                "B";
        },
        "Author", "A B");
    for (const Case& c : cases) {
        EXPECT_EQ(line(text_of(c.w.bytes()), c.label), c.value) << c.what;
    }
}

TEST_F(SidHeader, VersionFiveMaySpreadItsTexts) {
    SidWriter w;
    w.version = 5;
    Bytes b = w.bytes();
    // The three text fields fill 96 bytes, 32 each, from 0x16 up to 0x76. They are cleared so that
    // no default text remains as an extra piece.
    std::fill(b.begin() + 0x16, b.begin() + 0x76, 0);
    const std::string spread = "A title longer than thirty-two bytes";
    std::copy(spread.begin(), spread.end(), b.begin() + 0x16);
    const std::string rest = "Someone";
    std::copy(rest.begin(), rest.end(), b.begin() + 0x16 + std::ptrdiff_t(spread.size()) + 1);
    // The title takes 36 bytes and a zero, and "Someone" follows twice with zeros between, which
    // makes three pieces for title, author and release.
    std::copy(rest.begin(), rest.end(), b.begin() + 0x16 + std::ptrdiff_t(spread.size() + rest.size()) + 3);
    EXPECT_EQ(line(text_of(b), "Title"), spread);
    // Four pieces: the fixed fields hold.
    b[0x70] = 'x';
    // With the fixed layout the title ends after its 32 bytes, in the middle of "bytes".
    EXPECT_EQ(line(text_of(b), "Title"), "A title longer than thirty-two b");
}

TEST_F(SidHeader, Refusals) {
    const std::string invalid = "error: Incomplete or invalid SID header";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string expected;
    };
    auto with = [](auto change) {
        SidWriter w;
        change(w);
        return w.bytes();
    };
    // This tune is valid when whole, so the shortened copies below fail for their length alone:
    // 117 is one less than the 118-byte version 1 header, and 125 cuts the load address in half.
    Bytes v2_load0 = with([](SidWriter& w) { w.load = 0; });
    std::vector<Case> cases = {
        {"three bytes", Bytes{'P', 'S', 'I'}, invalid},
        {"wrong magic", with([](SidWriter& w) { w.magic = "MUS!"; }), invalid},
        {"117 bytes", Bytes(v2_load0.begin(), v2_load0.begin() + 117), invalid},
        {"125 bytes with load 0", Bytes(v2_load0.begin(), v2_load0.begin() + 125), invalid},
        {"RSID version 1", with([](SidWriter& w) { w.magic = "RSID", w.version = 1; }),
         "error: Unsupported RSID version 1"},
        {"PSID version 6", with([](SidWriter& w) { w.version = 6; }), "error: Unsupported PSID version 6"},
        {"version 0", with([](SidWriter& w) { w.version = 0; }), "error: Unsupported PSID version 0"},
        {"start song 0", with([](SidWriter& w) { w.start = 0; }), invalid},
        {"start song 5 of 4", with([](SidWriter& w) { w.songs = 4, w.start = 5; }), invalid},
        {"257 songs", with([](SidWriter& w) { w.songs = 257; }), invalid},
        {"RSID with a load address", with([](SidWriter& w) { w.magic = "RSID", w.play = 0; }), invalid},
        {"RSID with a speed", with([](SidWriter& w) { w.magic = "RSID", w.load = 0, w.play = 0, w.speed = 1; }),
         invalid},
    };
    Bytes bad_offset = with([](SidWriter&) {});
    // Byte 7 is the low byte of the big-endian data offset. 0x76 is the header size of version 1,
    // while version 2 needs 0x7C.
    bad_offset[7] = 0x76;
    cases.push_back({"version 2 with the version 1 offset", bad_offset, invalid});
    for (const Case& c : cases) EXPECT_EQ(text_of(c.bytes), c.expected) << c.what;
    // All 126 bytes are enough for a load address taken from the data.
    EXPECT_EQ(line(text_of(Bytes(v2_load0.begin(), v2_load0.begin() + 126)), "Load address"), "$1000");
}

TEST_F(SidHeader, RussianLabels) {
    SidWriter w;
    // A play address of zero makes the value a phrase instead of a number, so one text shows that
    // values are translated as well as labels.
    w.play = 0;
    const std::string text = text_of(w.bytes(), Language::Russian);
    EXPECT_NE(text.find("Подмелодии: 3 (по умолчанию: 1)"), std::string::npos) << text;
    EXPECT_NE(text.find("Play: Обработчик прерывания"), std::string::npos) << text;
}

}  // namespace
}  // namespace varnwick
