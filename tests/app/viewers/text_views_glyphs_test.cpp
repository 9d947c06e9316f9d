// The multi-line text views (the F3 viewer, the editor, quick view) draw the
// characters of every script with real glyphs: they ask the font to grow as
// a field does, and what is drawn is looked up in the draw lists.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "../app_test_support.hpp"
#include "app/app_panes.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/quickview/quick_view.hpp"
#include "app/text_bridge.hpp"
#include "app/viewers/preview_job.hpp"
#include "core/panel.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

// Greek, Hebrew, Arabic, CJK, an emoji beyond the first plane and "™", which
// the monospace face lacks.
const std::string kScripts = "Ελληνικά עברית العربية 日本語 \xF0\x9F\x98\x80 ™";
const std::vector<std::string> kProbes = {"λ", "ע", "ع", "日", "\xF0\x9F\x98\x80", "™"};
// Quick view's text is a label and shows Arabic joined: ع inside a word in
// its medial form.
const std::vector<std::string> kShapedProbes = {"λ", "ע", "\uFECC", "日", "\xF0\x9F\x98\x80", "™"};

// Whether the last frame drew the glyph (found by its place in the atlas).
bool drawn(const ImFontGlyph* glyph) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (glyph == nullptr || data == nullptr) return false;
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
    return false;
}

// The glyph a character of ours has in a font, through the bridge as the
// views draw it (`controls` as the view maps them).
const ImFontGlyph* glyph_of(FontFamily family, float size, std::string_view character,
                            ControlChars controls = ControlChars::Kept) {
    const std::string t = to_toolkit(character, controls);
    std::size_t pos = 0;
    return font_for(family, size)->FindGlyphNoFallback(static_cast<ImWchar>(*next_code_point(t, pos)));
}

class TextViewsGlyphsTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        std::ofstream(dir + "/scripts.txt", std::ios::binary) << kScripts << "\n";
        std::ofstream(dir + "/new\nline.txt", std::ios::binary) << "x";
        // This context's own fonts, as the program loads them.
        load_fonts(ImGui::GetIO().Fonts, "");
        app = test::make_test_app(dir);
    }
    void TearDown() override {
        app.reset();
        forget_fonts(ImGui::GetIO().Fonts);
    }

    // Frames while a worker answers, then the atlas grows between frames as
    // the main loop lets it (a size first drawn is baked, then the characters
    // its text lacks join it), and one more frame draws with the new glyphs.
    void settle(const std::function<bool()>& ready) {
        for (int i = 0; i < 400 && !ready(); ++i) {
            frames(1);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(ready());
        frames(2);
        for (int i = 0; i < 3 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
    }
    void expect_drawn(FontFamily family, float size, const char* view,
                      const std::vector<std::string>& probes = kProbes) {
        for (const std::string& probe : probes) {
            const ImFontGlyph* glyph = glyph_of(family, size, probe);
            EXPECT_NE(glyph, nullptr) << view << ": no glyph for " << probe;
            EXPECT_TRUE(drawn(glyph)) << view << ": " << probe << " not drawn";
        }
    }

    test::TempFolder scratch_{"glyphs"};
    std::string dir;
};

TEST_F(TextViewsGlyphsTest, ViewerEditorAndQuickViewDrawEveryScript) {
    open_viewer(*app, dir + "/scripts.txt");
    settle([&] {
        auto* d = std::get_if<PreviewDialog>(&app->dialog);
        return d && d->job && !d->job->loading;
    });
    expect_drawn(FontFamily::Monospace, 13, "viewer");
    key(Key::F3);

    panel_focus_name(app->panes[0].tabs[0], "scripts.txt");
    command(CommandId::EditBuiltin);
    auto* editor = std::get_if<EditorDialog>(&app->dialog);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->read_only_reason) << "the emoji keeps, so the text is editable";
    settle([] { return true; });
    expect_drawn(FontFamily::Monospace, 13, "editor");
    key(Key::F10);
    ASSERT_FALSE(dialog_open(app->dialog));

    command(CommandId::ToggleQuickView);
    ASSERT_TRUE(app->quick_view);
    settle([&] { return app->quick_view->current && quick_view_cached(*app->quick_view, *app->quick_view->current); });
    expect_drawn(FontFamily::Monospace, kQuickViewTextSize, "quick view", kShapedProbes);
}

// The quick view's title shows a control character of a name as the rows do:
// its picture (here ␊), never the replacement character.
TEST_F(TextViewsGlyphsTest, QuickViewTitleShowsControlsAsTheRowsDo) {
    panel_focus_name(app->panes[0].tabs[0], "new\nline.txt");
    command(CommandId::ToggleQuickView);
    ASSERT_TRUE(app->quick_view);
    settle([&] { return app->quick_view->current && quick_view_cached(*app->quick_view, *app->quick_view->current); });
    const ImFontGlyph* picture = glyph_of(FontFamily::Semibold, 13, "\n", ControlChars::Bridged);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture, font_for(FontFamily::Semibold, 13)->FindGlyphNoFallback(0x240A));
    EXPECT_TRUE(drawn(picture));
}

}  // namespace
}  // namespace varnwick
