#include "app/fonts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "domain/keys.hpp"
#include "domain/shortcuts.hpp"
#include "domain/theme_presets.hpp"
#include "domain/unicode_text.hpp"
#include "widgets_harness.hpp"
#include "windows_folder_test.hpp"

namespace varnwick {
namespace {

std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Every text the look draws, in both languages, and the symbols the texts of
// the program use.
std::vector<std::string> interface_texts() {
    std::vector<std::string> t = {
        "Recent",
        "Недавние",
        "Close (Esc)",
        "Закрыть (Esc)",
        "Close",
        "Закрыть",
        "Clear",
        "Очистить",
        "Columns",
        "Колонки",
        "1 / 8",
        "Make it yours",
        "Настройте под себя",
        "Check a column to show it. The top-to-bottom order becomes left to right.",
        "Флажок включает колонку. Порядок строк сверху вниз задаёт порядок слева направо.",
        "Interface font:",
        "Шрифт интерфейса:",
        "Colour theme:",
        "Тема оформления:",
        "Light",
        "Светлая",
        "Dark",
        "Тёмная",
        "Светлые",
        "Тёмные",
        "English",
        "Русский",
        "Light · Classic",
        "Name: *.txt;*.doc | temp*   — empty: all files",
        "Имя: *.txt;*.doc | temp*   — пусто: все файлы",
        "Name (regex): ^IMG_\\d{4}\\.jpe?g$",
        "Имя (regex): ^IMG_\\d{4}\\.jpe?g$",
        "Text inside the file — optional",
        "Текст внутри файла — необязательно",
        "Folder; several — separated by “;”",
        "Папка; несколько — через «;»",
        "File or folder name…",
        "Имя файла или папки…",
        "text; several — separated by |",
        "текст; несколько — через |",
        "regular expression",
        "регулярное выражение",
        "replacements separated by | in the same order",
        "замены через | в том же порядке",
        "$1 — first group",
        "$1 — первая группа",
        "no extension",
        "без расширения",
        "Search settings",
        "Поиск настроек",
        "notepad.exe",
        "[N]",
        "1251",
        "≠",
        ".*",
        "W",
        "Aa",
        // Symbols the program's texts use.
        "… — « » № · ● ≠ › ‹ ← → ↑ ↓ ↵ ✓ “ ” ‘ ’ – − ≤ ≥ ▲ ▼ ▶ ○ € ™ ⌘ Ёё Ґґ Іі Її Єє",
    };
    for (int p = 0; p < preset_count; ++p) {
        t.emplace_back(tr(Language::English, theme_preset_names(static_cast<ThemePreset>(p)).name));
        t.emplace_back(tr(Language::Russian, theme_preset_names(static_cast<ThemePreset>(p)).name));
    }
    for (int code = 0; code < key_count; ++code) {
        t.emplace_back(key_display_name(*key_from_code(code)));
        t.emplace_back(key_stored_name(*key_from_code(code)));
    }
    for (const Shortcut& s : default_shortcuts().shortcuts) {
        t.emplace_back(tr(Language::English, s.label_key));
        t.emplace_back(tr(Language::Russian, s.label_key));
    }
    for (Language lang : {Language::English, Language::Russian}) {
        for (int g = 0; g < 5; ++g) t.emplace_back(tr(lang, shortcut_group_name(static_cast<ShortcutGroup>(g))));
        for (int code = 0; code < key_count; ++code) {
            for (KeyChord c : {chord(*key_from_code(code)), ctrl(*key_from_code(code))}) {
                if (auto text = fixed_key_text(c)) t.emplace_back(tr(lang, *text));
            }
        }
    }
    set_language(Language::English);
    return t;
}

TEST(Fonts, EveryTextGlyphIsInTheAtlas) {
    testing::Gui gui;
    const std::vector<std::string> texts = interface_texts();
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Semibold}) {
        for (float size : baked_sizes(family)) {
            for (const std::string& text : texts) {
                for (char32_t c : code_points(text)) {
                    EXPECT_TRUE(font_has_glyph(family, size, c))
                        << "U+" << std::hex << static_cast<unsigned>(c) << " in \"" << text << "\" family "
                        << static_cast<int>(family) << " size " << size;
                }
            }
        }
    }
    for (float size : baked_sizes(FontFamily::Monospace)) {
        for (char32_t c : code_points("Aa09.*$^[]{}|\\~ Ёё Яя — …"))
            EXPECT_TRUE(font_has_glyph(FontFamily::Monospace, size, c)) << size;
    }
}

TEST(Fonts, DiskFontCoversDirectoriesAndLegacySymbols) {
    testing::Gui gui;
    std::vector<char32_t> wanted;
    for (char32_t c = 0x20; c <= 0x7E; ++c) wanted.push_back(c);
    for (char32_t c :
         {0xA3,   0x3C0,  0x2022, 0x2190, 0x2191, 0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
          0x252C, 0x2534, 0x253C, 0x2592, 0x259A, 0x259D, 0x25CB, 0x25E4, 0x25E5, 0x2660, 0x2663, 0x2665, 0x2666}) {
        wanted.push_back(c);
    }
    for (char32_t c = 0x256D; c <= 0x2573; ++c) wanted.push_back(c);
    for (char32_t c = 0x2581; c <= 0x2584; ++c) wanted.push_back(c);
    for (char32_t c = 0x258C; c <= 0x258F; ++c) wanted.push_back(c);
    for (char32_t c = 0x2594; c <= 0x2598; ++c) wanted.push_back(c);
    const std::vector<char32_t> legacy = {0x1FB70, 0x1FB71, 0x1FB72, 0x1FB74, 0x1FB75, 0x1FB76, 0x1FB77,
                                          0x1FB78, 0x1FB7A, 0x1FB7B, 0x1FB7C, 0x1FB7D, 0x1FB7E, 0x1FB7F,
                                          0x1FB82, 0x1FB83, 0x1FB87, 0x1FB88, 0x1FB8C, 0x1FB8F};
    wanted.insert(wanted.end(), legacy.begin(), legacy.end());
    for (float size : baked_sizes(FontFamily::DiskMono)) {
        for (char32_t c : wanted) {
            EXPECT_TRUE(font_has_glyph(FontFamily::DiskMono, size, c)) << "U+" << std::hex << static_cast<unsigned>(c);
        }
        // Legacy symbols are cells as wide as a digit.
        ImFont* f = font_for(FontFamily::DiskMono, size);
        const ImFontGlyph* block = f->FindGlyphNoFallback(static_cast<ImWchar>(legacy_computing_private(0x1FB82)));
        ASSERT_NE(block, nullptr);
        EXPECT_FLOAT_EQ(block->AdvanceX, f->FindGlyphNoFallback('0')->AdvanceX);
    }
    EXPECT_EQ(legacy_computing_private(0x1FB73), 0u) << "not a symbol of the disk directories";
}

TEST(Fonts, FamiliesAndSizesResolveToTheNearestBakedFont) {
    testing::Gui gui;
    EXPECT_FLOAT_EQ(font_for(FontFamily::Proportional, 13.5f)->FontSize, 13.5f);
    EXPECT_FLOAT_EQ(font_for(FontFamily::Semibold, 18)->FontSize, 18);
    EXPECT_FLOAT_EQ(font_for(FontFamily::Monospace, 13.4f)->FontSize, 13.5f);
    EXPECT_NE(font_for(FontFamily::Proportional, 14), font_for(FontFamily::Semibold, 14));
    // A scope gives the exact size even between baked sizes.
    gui.frame([] {
        FontScope scope(FontFamily::Proportional, 17);
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 17);
        {
            FontScope inner(FontFamily::Semibold, 12.5f);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.5f);
        }
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 17) << "the outer size comes back";
    });
    // Semibold text is wider than regular text.
    EXPECT_GT(text_size(FontFamily::Semibold, 14, "Montserrat").x,
              text_size(FontFamily::Proportional, 14, "Montserrat").x);
}

TEST(Fonts, BuiltInFacesComeFromTheFontPackages) {
    std::size_t montserrat = 0, semibold = 0, disk = 0;
    for (const EmbeddedFont& f : embedded_fonts()) {
        montserrat += std::string_view(f.name) == "montserrat";
        semibold += std::string_view(f.name) == "montserrat-semibold";
        disk += std::string_view(f.name) == "disk-mono";
        EXPECT_GT(f.size, 1000u) << f.file_name;
    }
    EXPECT_GE(montserrat, 1u);
    EXPECT_GE(semibold, 1u);
    EXPECT_GE(disk, 1u);
    if (embedded_font_source() != "fontsource") GTEST_SKIP() << "built with the DejaVu fallback";
    EXPECT_EQ(montserrat, 2u) << "latin and cyrillic subsets";
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// A chosen desktop font goes in front of the built-in faces; without its
// bold file headings use its regular face; without its regular file it is
// not used at all.
class UserFontTest : public test::WindowsFolderTest {
protected:
    static std::size_t copy(const char* from, const std::string& to) {
        std::filesystem::copy_file(from, to);
        return std::filesystem::file_size(to);
    }
    static std::size_t first_face_size(const ImFontAtlas& atlas, FontFamily family) {
        return static_cast<std::size_t>(font_for(&atlas, family, 14)->ConfigData[0].FontDataSize);
    }
};

TEST_F(UserFontTest, GeorgiaFilesDecideTheFaces) {
    const std::size_t regular =
        copy("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", windows_font_path("georgia.ttf"));
    const std::size_t bold =
        copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", windows_font_path("georgiab.ttf"));
    std::size_t montserrat = 0;
    for (const EmbeddedFont& f : embedded_fonts()) {
        if (std::string_view(f.name) == "montserrat" && montserrat == 0) montserrat = f.size;
    }
    {
        ImFontAtlas atlas;
        load_fonts(&atlas, "georgia");
        EXPECT_EQ(first_face_size(atlas, FontFamily::Proportional), regular);
        EXPECT_EQ(first_face_size(atlas, FontFamily::Semibold), bold);
        forget_fonts(&atlas);
    }
    std::filesystem::remove(windows_font_path("georgiab.ttf"));
    {
        ImFontAtlas atlas;
        load_fonts(&atlas, "georgia");
        EXPECT_EQ(first_face_size(atlas, FontFamily::Semibold), regular) << "headings in the regular face";
        forget_fonts(&atlas);
    }
    std::filesystem::remove(windows_font_path("georgia.ttf"));
    {
        ImFontAtlas atlas;
        load_fonts(&atlas, "georgia");
        EXPECT_EQ(first_face_size(atlas, FontFamily::Proportional), montserrat) << "Montserrat for everything";
        forget_fonts(&atlas);
    }
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// Names in scripts the built-in faces lack: drawing notes the characters,
// the next bake between frames takes them from the system's faces, and
// later frames find them without baking again.
TEST(FontGrowth, NamesOfEveryScriptGetTheirGlyphsOnceBetweenFrames) {
    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    ImGuiContext* ctx = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr;
    io.FontDefault = font_for(FontFamily::Proportional, 14);
    std::vector<std::string> shown = {
        "Ελληνικά", "עברית", "العربية", "日本語.txt", "\xF0\x9F\x98\x80 smile.png", "a\nb", "bad \xFF\xFE",
    };
    auto frame = [&] {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        float y = 0;
        for (const auto& name : shown) {
            draw_text(ImGui::GetForegroundDrawList(), ImVec2(0, y += 20), FontFamily::Proportional, 13, Rgba{}, name);
        }
        ImGui::Render();
    };
    ImFont* font = font_for(FontFamily::Proportional, 13);
    auto glyph_of = [&](std::string_view name) {
        const std::string t = to_toolkit(name);
        std::size_t pos = 0;
        return font->FindGlyphNoFallback(static_cast<ImWchar>(*next_code_point(t, pos)));
    };
    EXPECT_EQ(glyph_of("日"), nullptr) << "not in the built-in faces";

    const std::size_t builds = font_atlas_builds(&atlas);
    frame();
    EXPECT_TRUE(grow_fonts(&atlas));
    EXPECT_EQ(font_atlas_growths(&atlas), 1u);
    EXPECT_EQ(font_atlas_builds(&atlas), builds) << "drawn into the spare area, not baked again";
    // Arabic is drawn joined: ع inside "العربية" in its medial form.
    for (std::string_view c : {"λ", "ע", "\uFECC", "日", "\n"}) EXPECT_NE(glyph_of(c), nullptr) << c;
    const ImFontGlyph* emoji = glyph_of("\xF0\x9F\x98\x80");
    ASSERT_NE(emoji, nullptr);
    EXPECT_TRUE(emoji->Colored) << "the colour emoji face";
    EXPECT_GT(emoji->X1 - emoji->X0, 6.0f);
    // Drawn glyphs stand on the line like the font's own: "日" spans about
    // what "H" spans.
    const ImFontGlyph* h = font->FindGlyphNoFallback('H');
    EXPECT_NEAR(glyph_of("日")->Y1, h->Y1, 2.0f);
    EXPECT_NEAR(glyph_of("日")->Y0, h->Y0, 3.0f);
    // A control shows its picture, a stray byte the replacement character:
    // the font's fallback glyph, drawn for every character it lacks.
    EXPECT_EQ(glyph_of("\n"), font->FindGlyphNoFallback(0x240A));
    const std::string stray = to_toolkit("\xFF");
    std::size_t at = 0;
    EXPECT_EQ(font->FindGlyph(static_cast<ImWchar>(*next_code_point(stray, at))), font->FallbackGlyph);
    EXPECT_EQ(font->FallbackChar, 0xFFFD);

    // Everything is there now: the following frames change nothing.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_FALSE(grow_fonts(&atlas));
    }
    EXPECT_EQ(font_atlas_growths(&atlas), 1u);

    // A character no installed face has is asked for once and never bakes.
    shown.push_back("\xF3\xA0\x80\x81 tag");  // U+E0001 LANGUAGE TAG
    frame();
    EXPECT_FALSE(grow_fonts(&atlas));

    // A size no frame drew yet, asked for between frames, is baked at once.
    EXPECT_FLOAT_EQ(font_for(FontFamily::Semibold, 26)->FontSize, 26);
    EXPECT_EQ(font_atlas_builds(&atlas), builds + 1);

    // More characters than the spare area holds: the atlas is baked again
    // with a larger one, and keeps everything asked for so far.
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 4000; ++c) append_utf8(many, c);
    note_text_glyphs(FontFamily::Semibold, 26, many);
    EXPECT_TRUE(grow_fonts(&atlas));
    EXPECT_EQ(font_atlas_builds(&atlas), builds + 2);
    font = font_for(FontFamily::Proportional, 13);
    EXPECT_NE(glyph_of("日"), nullptr);
    EXPECT_NE(glyph_of("\xF0\x9F\x98\x80"), nullptr);
    ImFont* big = font_for(FontFamily::Semibold, 26);
    EXPECT_NE(big->FindGlyphNoFallback(0x4E00), nullptr);
    EXPECT_NE(big->FindGlyphNoFallback(0x4E00 + 3999), nullptr);

    ImGui::DestroyContext(ctx);
    forget_fonts(&atlas);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// Sizes are baked as they are first drawn: a frame that draws an unbaked size
// gets the nearest baked font scaled, and before the next frame that size is
// baked, with the characters its text lacked.
TEST(FontGrowth, ASizeFirstDrawnInAFrameIsBakedBeforeTheNext) {
    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    ImGuiContext* ctx = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().FontDefault = font_for(FontFamily::Proportional, 14);
    const std::size_t builds = font_atlas_builds(&atlas);
    const auto frame = [&] {
        ImGui::NewFrame();
        draw_text(ImGui::GetForegroundDrawList(), ImVec2(0, 0), FontFamily::Proportional, 22, Rgba{}, "日本 Ωmega");
        ImGui::Render();
    };
    frame();
    EXPECT_EQ(font_atlas_builds(&atlas), builds) << "nothing is baked while a frame draws";
    EXPECT_TRUE(grow_fonts(&atlas));
    EXPECT_EQ(font_atlas_builds(&atlas), builds + 1);
    ImFont* font = font_for(FontFamily::Proportional, 22);
    EXPECT_FLOAT_EQ(font->FontSize, 22);
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(U'日')), nullptr) << "taken over from the stand-in";
    frame();
    EXPECT_FALSE(grow_fonts(&atlas)) << "nothing more to bake";
    ImGui::DestroyContext(ctx);
    forget_fonts(&atlas);
}

// Every size of a family points at one copy of each face, which stays ours,
// and the atlas keeps its pixels in one form only.
TEST(Fonts, FacesAreSharedByEverySizeAndTheTextureIsKeptOnce) {
    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    // The larger size is baked when asked for, which replaces every font.
    ImFont* large = font_for(&atlas, FontFamily::Proportional, 20);
    ImFont* small = font_for(&atlas, FontFamily::Proportional, 12);
    ASSERT_NE(small, large);
    ASSERT_EQ(small->ConfigDataCount, large->ConfigDataCount);
    for (int i = 0; i < small->ConfigDataCount; ++i) {
        EXPECT_EQ(small->ConfigData[i].FontData, large->ConfigData[i].FontData) << "face " << i;
        EXPECT_FALSE(large->ConfigData[i].FontDataOwnedByAtlas);
    }
    EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    forget_fonts(&atlas);
}

// The atlas is one byte a pixel until the first colour glyph: glyphs without
// colour join it as they are and upload their rows; an emoji turns every
// pixel into white with the alpha it had, the whole texture is made again,
// and later bakes come out in RGBA with the emoji kept.
TEST(FontGrowth, TheAtlasIsOneBytePerPixelUntilAColourGlyphJoins) {
    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    ASSERT_NE(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    int whole_uploads = 0, row_uploads = 0;
    set_font_texture_hook([&] { ++whole_uploads; });
    set_font_texture_region_hook([&](int, int, int, int) { ++row_uploads; });
    const auto glyph_of = [](ImFont* font, std::string_view text) {
        const std::string t = to_toolkit(text);
        std::size_t pos = 0;
        return font->FindGlyphNoFallback(static_cast<ImWchar>(*next_code_point(t, pos)));
    };

    note_text_glyphs(FontFamily::Proportional, 13, "日本");
    EXPECT_TRUE(grow_fonts(&atlas));
    ASSERT_NE(glyph_of(font_for(&atlas, FontFamily::Proportional, 13), "日"), nullptr);
    EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(row_uploads, 1);
    EXPECT_EQ(whole_uploads, 0);
    const std::size_t pixels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    const std::vector<unsigned char> alpha(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + pixels);

    note_text_glyphs(FontFamily::Proportional, 13, "\xF0\x9F\x98\x80");
    EXPECT_TRUE(grow_fonts(&atlas));
    const ImFontGlyph* emoji = glyph_of(font_for(&atlas, FontFamily::Proportional, 13), "\xF0\x9F\x98\x80");
    ASSERT_NE(emoji, nullptr);
    EXPECT_TRUE(emoji->Colored);
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    ASSERT_NE(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(whole_uploads, 1) << "the texture changes form";
    EXPECT_EQ(row_uploads, 1);
    const auto tex_x = [&](float u) { return static_cast<int>(std::lround(u * static_cast<float>(atlas.TexWidth))); };
    const auto tex_y = [&](float v) { return static_cast<int>(std::lround(v * static_cast<float>(atlas.TexHeight))); };
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(atlas.TexWidth));
        const int y = static_cast<int>(i / static_cast<std::size_t>(atlas.TexWidth));
        const bool in_emoji =
            x >= tex_x(emoji->U0) && x < tex_x(emoji->U1) && y >= tex_y(emoji->V0) && y < tex_y(emoji->V1);
        if (!in_emoji && atlas.TexPixelsRGBA32[i] != IM_COL32(255, 255, 255, alpha[i])) ++differing;
    }
    EXPECT_EQ(differing, 0u);

    // A size baked later: the atlas is RGBA from the start and keeps both.
    ImFont* large = font_for(&atlas, FontFamily::Proportional, 20);
    EXPECT_FLOAT_EQ(large->FontSize, 20);
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_NE(atlas.TexPixelsRGBA32, nullptr);
    const ImFontGlyph* kept = glyph_of(font_for(&atlas, FontFamily::Proportional, 13), "\xF0\x9F\x98\x80");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->Colored);
    EXPECT_NE(glyph_of(font_for(&atlas, FontFamily::Proportional, 13), "日"), nullptr);

    set_font_texture_hook({});
    set_font_texture_region_hook({});
    forget_fonts(&atlas);
}

}  // namespace
}  // namespace varnwick
