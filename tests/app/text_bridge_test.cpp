#include "app/text_bridge.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "app/toolkit_text.hpp"
#include "domain/unicode_text.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using namespace std::string_literals;

struct Name {
    const char* what;
    std::string bytes;
};

// Names as file systems and users hand them to us.
const std::vector<Name>& names() {
    static const std::vector<Name> list = {
        {"emoji", "\xF0\x9F\x98\x80 smile.png"},
        {"emoji around Cyrillic", "\xF0\x9F\x8E\xB5 Плейлисты \xF0\x9F\x8E\xB6"},
        {"combining mark", "e\xCC\x81t\xC3\xA9.txt"},
        {"CJK", "日本語.txt"},
        {"CJK above the first plane", "\xF0\xA0\x9C\x8E\xF0\xA0\x9C\xB1"},
        {"Greek, Hebrew, Arabic", "Ελληνικά עברית العربية"},
        {"invalid bytes alone", "\xFF\xFE"},
        {"truncated sequence inside",
         "ab\xE6\x97"
         "cd"},
        {"truncated emoji at the end", "x\xF0\x9F\x98"},
        {"overlong slash",
         "a\xC0\xAF"
         "b"},
        {"lone surrogates in UTF-8", "\xED\xA0\x80x\xED\xB0\x80"},
        {"NUL", "a\0b"s},
        {"newline", "a\nb"},
        {"tab, C0 and DEL", "\t\x01\x1F\x7F"},
        {"private use where the bridge lives", "\xEE\x84\x80\xEF\xA3\xBF"},
        {"private use of the PETSCII glyphs", "\xEE\x81\xB0"},
        {"a PETSCII graphic", "\xF0\x9F\xAD\xB0"},
        {"noncharacter", "\xEF\xBF\xBE"},
        {"replacement character itself", "\xEF\xBF\xBD"},
        {"plain", "plain.txt"},
    };
    return list;
}

// The characters an edit moves over: code points, and stray bytes one by one.
std::vector<std::string> units(std::string_view s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        if (!next_code_point(s, pos)) pos = start + 1;
        out.emplace_back(s.substr(start, pos - start));
    }
    return out;
}

std::string insert_after(const std::vector<std::string>& u, std::size_t k, const std::string& what) {
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (i == k) out += what;
        out += u[i];
    }
    if (k >= u.size()) out += what;
    return out;
}

TEST(TextBridge, EveryNameCrossesIntoTheToolkitAndBackExactly) {
    for (const Name& n : names()) {
        const std::string t = to_toolkit(n.bytes);
        // What the toolkit can hold: well-formed UTF-8 of the first plane,
        // nothing it takes for layout, one character per character of ours.
        ASSERT_TRUE(is_valid_utf8(t)) << n.what;
        std::size_t pos = 0;
        std::size_t count = 0;
        while (pos < t.size()) {
            const char32_t c = *next_code_point(t, pos);
            EXPECT_LE(c, 0xFFFFu) << n.what;
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << n.what;
            ++count;
        }
        EXPECT_EQ(count, units(n.bytes).size()) << n.what;
        EXPECT_EQ(from_toolkit(t), n.bytes) << n.what;
        // Edits at the start, in the middle and at the end.
        const auto u = units(n.bytes);
        const auto tu = units(t);
        for (std::size_t k : {std::size_t{0}, u.size() / 2, u.size()}) {
            EXPECT_EQ(from_toolkit(insert_after(tu, k, "X")), insert_after(u, k, "X")) << n.what << " at " << k;
        }
    }
}

TEST(TextBridge, MappingIsStableAndShowsWhatItStandsFor) {
    const std::string a = to_toolkit("\xF0\x9F\x98\x80");
    EXPECT_EQ(to_toolkit("x\xF0\x9F\x98\x80"), "x" + a) << "the same emoji, the same private character";
    EXPECT_EQ(toolkit_text("plain"), "plain");
    EXPECT_EQ(toolkit_text("Ёж — 日本"), "Ёж — 日本") << "the first plane passes as it is";

    struct Case {
        std::string bytes;
        char32_t shown;
    } cases[] = {
        {"\n", 0x240A}, {"\x7F", 0x2421}, {"\xFF", 0xFFFD}, {"\xF0\x9F\x98\x80", 0x1F600}, {"\xEE\x84\x80", 0xE100},
    };
    for (const Case& c : cases) {
        const std::string t = to_toolkit(c.bytes);
        std::size_t pos = 0;
        EXPECT_EQ(shown_code_point(*next_code_point(t, pos)), c.shown) << c.bytes;
    }
    // A baked PETSCII graphic keeps its private character, which the disk
    // font draws; the bridge's own characters never fall into that range.
    EXPECT_EQ(to_toolkit("\xF0\x9F\xAE\x82"), "\xEE\x82\x82");
    // Program texts keep their line breaks; names show them as pictures.
    // NUL would end the toolkit's C string, so it never passes.
    EXPECT_EQ(toolkit_text("a\nb", ControlChars::Kept), "a\nb");
    EXPECT_NE(toolkit_text("a\nb"), "a\nb");
    EXPECT_EQ(toolkit_text("a\0b"s, ControlChars::Kept).find('\0'), std::string_view::npos);
}

// The real text edit, drawn every frame as a field of a dialog is.
class BridgedField {
public:
    explicit BridgedField(testing::Gui& gui, bool multiline = false) : gui_(gui) { options_.multiline = multiline; }
    std::string text;

    void frame() {
        gui_.frame([&] {
            if (focus_) ImGui::SetKeyboardFocusHere();
            focus_ = false;
            text_edit("##name", text, options_);
        });
    }
    void focus() {
        focus_ = true;
        frame();
        frame();
    }
    void key(Key k, int times = 1) {
        for (int i = 0; i < times; ++i) {
            gui_.key(k);
            frame();
            frame();  // released, so that the next press is a new one
        }
    }
    void type(const std::string& typed) {
        gui_.type(typed);
        frame();
    }

private:
    testing::Gui& gui_;
    TextEditOptions options_;
    bool focus_ = false;
};

TEST(TextBridge, EditsInTheRealFieldGiveExactBytes) {
    testing::Gui gui;
    for (const Name& n : names()) {
        const auto u = units(n.bytes);
        for (std::size_t k : {std::size_t{0}, u.size() / 2, u.size()}) {
            BridgedField field(gui);
            field.text = n.bytes;
            field.frame();
            ASSERT_EQ(field.text, n.bytes) << n.what << ": drawn, not edited";

            // First opening: an edit, then Escape, gives back the bytes.
            field.focus();
            field.key(Key::End);
            field.type("Q");
            EXPECT_EQ(field.text, n.bytes + "Q") << n.what;
            field.key(Key::Escape);
            EXPECT_EQ(field.text, n.bytes) << n.what << ": Escape restores";

            // Second opening: "X" after k characters, confirmed with Enter.
            field.focus();
            field.key(Key::Home);
            field.key(Key::Right, static_cast<int>(k));
            field.type("X");
            field.key(Key::Enter);
            EXPECT_EQ(field.text, insert_after(u, k, "X")) << n.what << " at " << k;
        }
    }
}

TEST(TextBridge, TypedEmojiAndDeletionsNextToStrayBytes) {
    testing::Gui gui;
    BridgedField field(gui);
    field.text =
        "a\xFF"
        "b";
    field.frame();
    field.focus();
    field.key(Key::End);
    // The toolkit drops typed private characters; the field takes them
    // straight, in the order typed within the frame.
    gui.type("1");
    gui.type("\xF0\x9F\x98\x80");
    gui.type("2");
    field.frame();
    EXPECT_EQ(field.text,
              "a\xFF"
              "b1\xF0\x9F\x98\x80"
              "2");
    // Backspace removes whole characters: "2", the emoji, "1", "b", then
    // the stray byte, which is one character of its own.
    field.key(Key::Backspace, 4);
    EXPECT_EQ(field.text, "a\xFF");
    field.key(Key::Backspace);
    EXPECT_EQ(field.text, "a");
}

TEST(TextBridge, MultiLineFieldKeepsItsLineBreaks) {
    testing::Gui gui;
    BridgedField field(gui, true);
    field.text = "sha256 \xF0\x9F\x98\x80\nsecond\tline";
    const std::string before = field.text;
    field.frame();
    field.focus();
    EXPECT_EQ(field.text, before) << "focusing changes nothing";
    // End stops at the line break, a real one: "X" ends the first line.
    field.key(Key::End);
    field.type("X");
    EXPECT_EQ(field.text, "sha256 \xF0\x9F\x98\x80X\nsecond\tline");
}

}  // namespace
}  // namespace varnwick
