/*
 * Tests the hex view on two levels. Plain calls give byte vectors and a HexViewState to the
 * formatting, go-to, find and column functions and compare the texts, offsets and ranges they
 * produce. The other tests draw the view in ImGui frames, send it clicks, keys and typed text, and
 * read the outcome from the same state object. Input takes effect while frames are drawn, so a few
 * of them are run before the state is checked. Ranges are half-open: {0, 5} covers bytes 0 to 4.
 */
#include "app/viewers/hex_view.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets_harness.hpp"

namespace varnwick {
namespace {

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    // Taking ints lets the tests write plain hex literals; the cast keeps the low eight bits.
    for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

class HexViewTest : public ::testing::Test {
protected:
    void SetUp() override { set_language(Language::English); }
};

TEST_F(HexViewTest, RowTextHasOffsetHexAndCharactersInFixedColumns) {
    const auto row = bytes_of({0x48, 0x45, 0x4C, 0x4C, 0x4F});
    const std::string text = hex_row_text(0x10, row, PetsciiCharset::UppercaseGraphics);
    EXPECT_EQ(text.substr(0, 10), "00000010  ");
    EXPECT_EQ(text.substr(10, 15), "48 45 4C 4C 4F ");
    // Eight offset digits and two spaces take columns 0 to 9, and each byte takes three more. Five
    // bytes end at column 25; the eleven missing ones leave 33 blanks and the gap before the
    // characters one more, so the text starts at column 59 even in a short row.
    EXPECT_EQ(text.substr(25, 34), std::string(34, ' '));
    EXPECT_EQ(text.substr(59), "HELLO");
    EXPECT_EQ(hex_header_text(), "Offset    Hex" + std::string(46, ' ') + "PETSCII");
}

TEST_F(HexViewTest, GoToTakesOffsetsAndC64AddressesAndSaysWhatIsWrong) {
    // The first two bytes are the load address, low byte first: $0801. The program's one byte,
    // 0x60, is therefore at offset 2 in the file.
    const auto prg = bytes_of({0x01, 0x08, 0x60});
    struct Case {
        std::string input;
        bool c64;
        std::optional<std::uint64_t> target;
        std::string error;
    };
    // In C64 mode the offset is address − $0801 + 2, so $0801 gives 2 and $0802 gives 3, just past
    // the end. $07FF lies below the load address, and 10000, read as hex, exceeds 16 bits.
    // Otherwise the input is a file offset: outer spaces and leading zeros do no harm, but a sign,
    // an inner space or a value beyond 64 bits is refused.
    const Case cases[] = {
        {"$0801", true, 2, ""},
        {"$0802", true, std::nullopt, "Outside the previewed bytes"},
        {"$07FF", true, std::nullopt, "Address outside the program"},
        {"10000", true, std::nullopt, "Address outside the program"},
        {"0x2", false, 2, ""},
        {"  $1  ", false, 1, ""},
        {"+10", false, std::nullopt, "Enter a hexadecimal number"},
        {"1 0", false, std::nullopt, "Enter a hexadecimal number"},
        {"", false, std::nullopt, "Enter a hexadecimal number"},
        {"00000000000000000001", false, 1, ""},
        {"10000000000000000", false, std::nullopt, "Enter a hexadecimal number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        HexViewState state;
        state.goto_open = true;
        state.c64_mode = c.c64;
        state.goto_text = c.input;
        const bool jumped = hex_goto_submit(state, prg, true);
        EXPECT_EQ(jumped, c.target.has_value());
        if (c.target) {
            // A jump marks the one byte it lands on and closes the field.
            EXPECT_EQ(state.highlight, (HexRange{*c.target, *c.target + 1}));
            EXPECT_FALSE(state.goto_open);
        } else {
            EXPECT_EQ(state.goto_error.value_or(""), c.error);
        }
    }
}

TEST_F(HexViewTest, FindUsesHexPairsOrPetsciiTextAndFindsOverlappingHits) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string query;
        bool text;
        PetsciiCharset charset;
        std::vector<std::uint64_t> hits;
        std::string message;
    };
    // HELLO in four codings, at offsets 0, 6, 12 and 18. In the lower-case set, 0x68 and 0xC8 are
    // both a capital H, and the last word mixes the two ranges; the word at 12 is small letters
    // there.
    const auto hello_mixed = bytes_of({0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0xC8, 0xC5, 0xCC, 0xCC, 0xCF, 0x00,
                                       0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00, 0x68, 0xC5, 0x6C, 0xCC, 0x6F});
    // Hits may overlap: "AAAA" in three AA bytes is found at 0 and 1. A half-typed pair such as
    // "a9 0" gets the input hint, while a valid query without hits gets "No matches". Capital
    // HELLO skips the small letters at 12 in the lower-case set, so the letter case counts there.
    const Case cases[] = {
        {bytes_of({0xAA, 0xAA, 0xAA}), "AA", false, PetsciiCharset::UppercaseGraphics, {0, 1, 2}, ""},
        {bytes_of({0xAA, 0xAA, 0xAA}), "AAAA", false, PetsciiCharset::UppercaseGraphics, {0, 1}, ""},
        {bytes_of({0xA9, 0x00, 0xA9, 0x00}), "A900", false, PetsciiCharset::UppercaseGraphics, {0, 2}, ""},
        {bytes_of({0xA9, 0x00, 0xA9, 0x00}), "a9 00", false, PetsciiCharset::UppercaseGraphics, {0, 2}, ""},
        {bytes_of({0xA9}), "a9 0", false, PetsciiCharset::UppercaseGraphics, {}, "Enter hex byte pairs, e.g. A9 00"},
        {bytes_of({0xA9}), "zz", false, PetsciiCharset::UppercaseGraphics, {}, "Enter hex byte pairs, e.g. A9 00"},
        {bytes_of({0xA9}), "00", false, PetsciiCharset::UppercaseGraphics, {}, "No matches"},
        {bytes_of({0x48, 0x45, 0x4C, 0x4C, 0x4F}), "hello", true, PetsciiCharset::UppercaseGraphics, {0}, ""},
        {bytes_of({0x48, 0x45, 0x4C, 0x4C, 0x4F}), "hello", true, PetsciiCharset::LowercaseUppercase, {0}, ""},
        {hello_mixed, "HELLO", true, PetsciiCharset::LowercaseUppercase, {0, 6, 18}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        HexFindState find;
        find.query = c.query;
        find.text_mode = c.text;
        find.charset = c.charset;
        hex_find_run(find, c.bytes);
        EXPECT_EQ(find.matches, c.hits);
        EXPECT_EQ(find.message.value_or(""), c.message);
    }
}

TEST_F(HexViewTest, StepsWrapAndTheSelectionSpeaksInC64Addresses) {
    HexViewState state;
    state.find.query = "AA";
    const auto bytes = bytes_of({0xAA, 0xAA, 0xAA});
    hex_find_run(state.find, bytes);
    // With hits at 0, 1 and 2, a step back from the first wraps to index 2, and a step forward
    // from there wraps to 0.
    hex_find_step(state, false);
    EXPECT_EQ(state.find.current, 2u);
    hex_find_step(state, true);
    EXPECT_EQ(state.find.current, 0u);
    EXPECT_EQ(state.highlight, (HexRange{0, 1}));

    EXPECT_EQ(hex_selection_text({16, 32}, std::nullopt), "Offset $00000010 · 16 bytes");
    // Two header bytes come before the program, so offset 3 is $0801 + 3 − 2 = $0802. Offsets 0
    // and 1 have no address and are named as the header.
    EXPECT_EQ(hex_selection_text({3, 4}, 0x0801), "Offset $00000003 · 1 bytes   C64 $0802");
    EXPECT_EQ(hex_selection_text({1, 2}, 0x0801), "Offset $00000001 · 1 bytes   PRG header");
    // $FFFF + $10000 − 2 is beyond 16 bits, so the address part is left out.
    EXPECT_EQ(hex_selection_text({0x10000, 0x10001}, 0xFFFF), "Offset $00010000 · 1 bytes");
    EXPECT_EQ(hex_copy_text(bytes_of({0xA9, 0x00, 0x8D}), {0, 3}), "A9 00 8D");
    // Takes a character column and the number of bytes in the row. Byte n has its digits at 10 +
    // 3n and 11 + 3n, so column 56 is byte 15 and column 57 the gap after it. Characters start at
    // 59, and the fifth one is no byte in a row of three.
    EXPECT_EQ(hex_column_at(10, 16), 0u);
    EXPECT_EQ(hex_column_at(56, 16), 15u);
    EXPECT_EQ(hex_column_at(59 + 4, 16), 4u);
    EXPECT_EQ(hex_column_at(59 + 4, 3), std::nullopt);
    EXPECT_EQ(hex_column_at(57, 16), std::nullopt);
}

// The view drawn in real frames, as the viewer dialog draws it.
struct HexFrames {
    testing::Gui gui;
    std::vector<std::uint8_t> bytes;
    HexViewState state;
    ImVec2 start, rows_min, rows_max;
    float char_w = 0, row_h = 0;
    void frame() {
        gui.frame([&] {
            start = ImGui::GetCursorScreenPos();
            hex_view_show(bytes, false, state, 200);
            // The item rectangle belongs to whatever was submitted last, so it is taken as the
            // rows' area only while nothing is highlighted; later frames keep the stored values.
            if (!state.highlight) {
                rows_min = ImGui::GetItemRectMin();
                rows_max = ImGui::GetItemRectMax();
            }
            // Measured in the font scope so that the tests can turn columns and rows into pixels.
            FontScope font(FontFamily::DiskMono, 13);
            char_w = ImGui::CalcTextSize("0").x;
            row_h = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
};

TEST_F(HexViewTest, ToolbarStartsWithGoToThenFind) {
    HexFrames h;
    h.bytes = bytes_of({0xA9, 0x00, 0x8D});
    h.frames(2);
    h.gui.click(h.start.x + 12, h.start.y + 12);
    h.frames(3);
    EXPECT_TRUE(h.state.goto_open) << "the first button is \"Go to… (Ctrl+G)\"";
    EXPECT_FALSE(h.state.find.open);
}

TEST_F(HexViewTest, BothCopyChordsCopyTheSelectionAsHex) {
    Modifiers ctrl;
    // Both modifiers are set so that the chord matches whichever one the platform uses.
    ctrl.ctrl = ctrl.command = true;
    for (const Key key : {Key::C, Key::Insert}) {
        HexFrames h;
        h.bytes = bytes_of({0xA9, 0x00, 0x8D});
        h.state.highlight = HexRange{0, 2};
        h.frames(2);
        // Emptied for each key, or the second chord could pass on the text the first one left.
        ImGui::SetClipboardText("");
        h.gui.key(key, ctrl);
        h.frames(2);
        EXPECT_STREQ(ImGui::GetClipboardText(), "A9 00") << key_code(key);
    }
}

TEST_F(HexViewTest, DraggingAgainstAnEdgeKeepsScrollingWithoutInput) {
    HexFrames h;
    // 256 rows of 16 bytes, far more than fit, so there is room to scroll.
    h.bytes.assign(4096, 0x41);
    h.frames(2);
    // Eleven characters in is the second digit of a row's first byte, which has columns 10 and 11.
    const float x = h.rows_min.x + 8 + h.char_w * 11;
    const float y = h.rows_min.y + 8 + h.row_h * 1.5f;  // the first data row
    h.gui.move(x, y);
    h.frames(2);
    h.gui.button(x, y, true);
    h.frames(2);
    ASSERT_TRUE(h.state.drag_anchor);

    // Held still inside the rows: once the selection is drawn, no more frames are asked for.
    h.gui.move(x, y + h.row_h);
    h.frames(6);
    // Reading the request also clears it, so the check below sees only what the next frame asks
    // for.
    take_frame_request();
    h.frame();
    EXPECT_FALSE(take_frame_request());

    // Held still at the bottom edge: every frame scrolls and asks for the next.
    h.gui.move(x, h.rows_max.y - 3);
    h.frames(3);
    float scrolled = 0;
    for (int i = 0; i < 4; ++i) {
        take_frame_request();
        h.frame();
        EXPECT_TRUE(take_frame_request()) << "frame " << i;
        ASSERT_TRUE(h.state.highlight);
        // The pointer does not move, so the end of the selection can grow only because the rows
        // scroll beneath it.
        EXPECT_GT(static_cast<float>(h.state.highlight->end), scrolled) << "frame " << i;
        scrolled = static_cast<float>(h.state.highlight->end);
    }
}

// Where the pointer hovers the button of that label, found by moving it
// over the top of the view frame by frame.
std::optional<ImVec2> button_at(testing::Gui& gui, const std::function<void()>& body, const char* label) {
    // Steps of 10 by 4 pixels are meant to be smaller than a button. The whole view is drawn at
    // each step, and on success the pointer is left over the button.
    for (float y = 2; y < 160; y += 4) {
        for (float x = 4; x < 900; x += 10) {
            gui.move(x, y);
            ImGuiID id = 0;
            gui.frame([&] {
                // The ID depends on ImGui's current ID stack, so it is computed inside the frame,
                // at the level where body draws.
                id = ImGui::GetID(label);
                body();
            });
            if (ImGui::GetHoveredID() == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

// Switching the character set with the find bar open searches again: the
// counter and the highlight follow the hits of the new set.
TEST_F(HexViewTest, SwitchingTheCharacterSetWithTheFindBarOpenSearchesAgain) {
    testing::Gui gui;
    // HELLO in the upper-case set at 0, in the lower-case set at 6 and 11.
    const auto bytes =
        bytes_of({0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x68, 0x65, 0x6C, 0x6C, 0x6F});
    HexViewState state;
    const auto body = [&] { hex_view_show(bytes, false, state, 400); };
    state.find.open = true;
    state.find.text_mode = true;
    // Asks for the keyboard focus, without which the typed query would not reach the field.
    state.focus_field = true;
    gui.frames(2, body);
    gui.type("HELLO");
    gui.frames(2, body);
    ASSERT_EQ(state.find.matches, (std::vector<std::uint64_t>{0}));
    ASSERT_EQ(state.highlight, (HexRange{0, 5}));

    const auto lower = button_at(gui, body, "Lowercase/uppercase");
    ASSERT_TRUE(lower);
    gui.click(lower->x, lower->y);
    gui.frames(2, body);
    ASSERT_EQ(state.find.charset, PetsciiCharset::LowercaseUppercase);
    EXPECT_TRUE(state.find.open);
    // The bytes at 0 are small letters in this set and stop matching. These are the starts of two
    // hits, while the highlight {6, 11} below is the single range of the first hit, bytes 6 to 10.
    EXPECT_EQ(state.find.matches, (std::vector<std::uint64_t>{6, 11}));
    EXPECT_EQ(state.find.current, 0u);
    EXPECT_EQ(state.highlight, (HexRange{6, 11}));
    EXPECT_FALSE(state.find.message);

    // Back in the field, Enter steps to the next hit and the field keeps the
    // keys for the next press.
    state.focus_field = true;
    gui.frames(2, body);
    // Focus is not asked for again between the presses, so the second Enter, which wraps to the
    // first hit, works only if the field kept it.
    for (const HexRange expected : {HexRange{11, 16}, HexRange{6, 11}}) {
        gui.key(Key::Enter);
        gui.frames(2, body);
        EXPECT_EQ(state.highlight, expected);
    }
    EXPECT_EQ(state.find.query, "HELLO");
}

}  // namespace
}  // namespace varnwick
