// Stray bytes, characters no face has and control characters of names, as the
// fonts the program loads show them: the replacement mark and the control
// pictures come when a text first holds them, and until then no font indexes
// the private characters of the text bridge or U+FFFD.
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/fonts.hpp"
#include "app/text_bridge.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr ImWchar kReplacementChar = 0xFFFD;

// The longest index of the atlas's fonts, in characters.
int longest_index(const ImFontAtlas& atlas) {
    int longest = 0;
    for (const ImFont* f : atlas.Fonts) longest = std::max(longest, f->IndexLookup.Size);
    return longest;
}

// The toolkit character a text's first character becomes.
ImWchar toolkit_char(std::string_view text) {
    const std::string t = to_toolkit(text);
    std::size_t pos = 0;
    return static_cast<ImWchar>(*next_code_point(t, pos));
}

// U+FFFD as the toolkit bakes it from a file, the way the fonts held it when
// they baked it with the text.
struct BakedReplacement {
    ImFontAtlas atlas;
    const ImFontGlyph* glyph = nullptr;
    BakedReplacement(const char* path, float size) {
        static const ImWchar range[] = {kReplacementChar, kReplacementChar, 0};
        ImFontConfig cfg;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        ImFont* f = atlas.AddFontFromFileTTF(path, size, &cfg, range);
        if (f != nullptr && atlas.Build()) glyph = f->FindGlyphNoFallback(kReplacementChar);
    }
};

// Whether the last frame drew a quad with the glyph's texture corner.
bool drawn(const ImFontGlyph* glyph) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
        }
    }
    return false;
}

struct FamilyFace {
    FontFamily family;
    const char* system_face;  // where U+FFFD came from when the family baked it
};
constexpr FamilyFace kFamilies[] = {
    {FontFamily::Proportional, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {FontFamily::Semibold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {FontFamily::Monospace, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
};

struct Case {
    const char* what;
    std::string text;  // the name drawn; its first character is the one looked at
    char32_t picture;  // the control picture it shows, 0 for the replacement mark
};
const std::vector<Case> kCases = {
    {"stray byte", "\xFF.txt", 0},
    {"lone continuation byte", "\x80 x", 0},
    {"character no face has (language tag)", "\xF3\xA0\x80\x81 tag", 0},
    {"U+FFFD itself", "\xEF\xBF\xBD.bin", 0},
    {"line feed", "\nline", 0x240A},
    {"escape", "\x1B[0m", 0x241B},
    {"NUL", std::string("\0x", 2), 0x2400},
    {"DEL", "\x7F", 0x2421},
};

TEST(FontReplacement, BridgeCharactersAndMissingOnesShowTheirMarksWhenFirstDrawn) {
    constexpr float kSize = 13;
    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    ImGuiContext* ctx = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().FontDefault = font_for(FontFamily::Proportional, 14);
    // Families and sizes the first frame does not draw are baked when asked for.
    for (const FamilyFace& ff : kFamilies) font_for(ff.family, kSize);
    EXPECT_LE(longest_index(atlas), 0xE100) << "indexed before any text needs it";

    // Draws the cases' texts in every family (those with controls or not),
    // lets the atlas grow between frames as the main loop does, and draws
    // them again.
    const auto show = [&](bool controls) {
        const auto frame = [&] {
            ImGui::NewFrame();
            float y = 0;
            for (const FamilyFace& ff : kFamilies) {
                for (const Case& c : kCases) {
                    if (c.picture != 0 && !controls) continue;
                    draw_text(ImGui::GetForegroundDrawList(), ImVec2(0, y += 20), ff.family, kSize, Rgba{}, c.text);
                }
            }
            ImGui::Render();
        };
        frame();
        grow_fonts(&atlas);
        frame();
        EXPECT_FALSE(grow_fonts(&atlas)) << "each character is asked for once";
    };
    const auto expect_shown = [&](bool controls) {
        for (const FamilyFace& ff : kFamilies) {
            const BakedReplacement baked(ff.system_face, kSize);
            ASSERT_NE(baked.glyph, nullptr) << ff.system_face;
            ImFont* font = font_for(ff.family, kSize);
            for (const Case& c : kCases) {
                if (c.picture != 0 && !controls) continue;
                SCOPED_TRACE(::testing::Message() << c.what << ", family " << static_cast<int>(ff.family));
                const ImWchar ch = toolkit_char(c.text);
                const ImFontGlyph* shown = font->FindGlyph(ch);
                ASSERT_NE(shown, nullptr);
                EXPECT_TRUE(drawn(shown));
                if (c.picture != 0) {
                    const ImFontGlyph* picture = font->FindGlyphNoFallback(static_cast<ImWchar>(c.picture));
                    ASSERT_NE(picture, nullptr);
                    EXPECT_EQ(shown->U0, picture->U0);
                    EXPECT_EQ(shown->V0, picture->V0);
                    EXPECT_EQ(shown->U1, picture->U1);
                    EXPECT_EQ(shown->V1, picture->V1);
                    EXPECT_EQ(font->GetCharAdvance(ch), picture->AdvanceX);
                    continue;
                }
                EXPECT_EQ(shown, font->FallbackGlyph);
                EXPECT_NE(shown, font->FindGlyphNoFallback('?'));
                EXPECT_TRUE(shown->Visible);
                // As big as the mark the face gives at this size, and as wide
                // in the line.
                EXPECT_NEAR(shown->X1 - shown->X0, baked.glyph->X1 - baked.glyph->X0, 1.0f);
                EXPECT_NEAR(shown->Y1 - shown->Y0, baked.glyph->Y1 - baked.glyph->Y0, 1.0f);
                EXPECT_NEAR(font->GetCharAdvance(ch), baked.glyph->AdvanceX, 1.0f);
            }
        }
    };

    show(false);
    expect_shown(false);
    EXPECT_LE(longest_index(atlas), 0xE100) << "the replacement mark is shown without indexing it";
    show(true);
    expect_shown(true);

    // A bake of a new size keeps all of it.
    font_for(FontFamily::Proportional, 20);
    show(true);
    expect_shown(true);

    ImGui::DestroyContext(ctx);
    forget_fonts(&atlas);
}

}  // namespace
}  // namespace varnwick
