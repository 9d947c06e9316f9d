/*
 * Checks visual_text from both sides: right-to-left runs come back reordered for drawing, and text
 * without them comes back untouched.
 */
#include "app/bidi_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/text_bridge.hpp"

namespace varnwick {
namespace {

TEST(BidiText, RightToLeftRunsAreDrawnInVisualOrderWithJoinedArabic) {
    // In the bracket case, reversal alone would turn both brackets outward; mirroring each one
    // turns them back, so input and result are equal.
    struct Case {
        const char* what;
        std::string logical;
        std::string visual;
    } cases[] = {
        {"Hebrew word", "שלום", "םולש"},
        {"Hebrew after Latin keeps the Latin first", "file שלום.txt", "file םולש.txt"},
        {"digits stay in reading order", "עמוד 12", "12 דומע"},
        // ب initial, ا final: two joined forms, read from the right.
        {"Arabic letters join", "با", "\uFE8E\uFE91"},
        {"lines are ordered one by one", "אב\nab", "בא\nab"},
        {"brackets mirror", "(א)", "(א)"},
    };
    for (const Case& c : cases) EXPECT_EQ(visual_text(c.logical), c.visual) << c.what;
}

TEST(BidiText, TextWithoutRightToLeftComesBackAsItIs) {
    const std::string texts[] = {"plain.txt", "Ёлка 日本 Ελλάδα", to_toolkit("a\xF0\x9F\x98\x80\xFF")};
    for (const std::string& text : texts) {
        const std::string_view v = visual_text(text);
        // Equal addresses, not just equal characters: the view must point into the argument's own
        // buffer, with no copy made.
        EXPECT_EQ(v.data(), text.data()) << text;
        EXPECT_EQ(v.size(), text.size()) << text;
    }
}

}  // namespace
}  // namespace varnwick
