// The duplicates window draws the names of copies in every script with real
// glyphs, as the panes do: Cyrillic, CJK and emoji in the groups list, the
// copies list, the keeper's facts, the review window and the skipped list are
// looked up in the draw lists after the atlas had its chance to grow.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/duplicates/duplicates_model.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/text_bridge.hpp"
#include "app_test_support.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One probe of each script the names below hold; none of them is baked up
// front, so each shows only once the window asked the atlas for it.
const std::vector<std::string> kDupGlyphProbes = {"写", "备", "\xF0\x9F\x8C\x85", "\xF0\x9F\x8E\xB5"};

// Whether the last frame drew the glyph (found by its place in the atlas).
bool dup_glyph_drawn(const ImFontGlyph* glyph) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (glyph == nullptr || data == nullptr) return false;
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
    return false;
}

// The glyph of one character of a name in the window's font, through the
// bridge as the window draws it.
const ImFontGlyph* dup_glyph_of(std::string_view character) {
    const std::string t = to_toolkit(character, ControlChars::Bridged);
    std::size_t pos = 0;
    return ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(*next_code_point(t, pos)));
}

class DuplicatesWindowGlyphsTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        // The scanned folder's own name is shown by the review window.
        dir = scratch_.path() + "/Фото 写真 🎵";
        fs::create_directories(dir);
        load_fonts(ImGui::GetIO().Fonts, "");
    }
    void TearDown() override {
        app.reset();
        forget_fonts(ImGui::GetIO().Fonts);
    }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel, std::ios::binary) << content;
    }
    DuplicatesWindow* window_state() {
        auto* d = std::get_if<DuplicatesDialog>(&app->dialog);
        return d ? d->state.get() : nullptr;
    }
    // Frames until `ready`, then the atlas grows between frames as the main
    // loop lets it, and one more frame draws with the new glyphs.
    void settle(const std::function<bool()>& ready) {
        for (int i = 0; i < 2000 && !ready(); ++i) {
            frames(1);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(ready());
        frames(2);
        for (int i = 0; i < 4 && grow_fonts(ImGui::GetIO().Fonts); ++i) frames(1);
        frames(1);
    }
    // Every probe has a glyph of its own, that glyph is drawn, and the
    // replacement glyph is not: no name here has a byte that is not UTF-8.
    void expect_names_drawn(const char* where) {
        for (const std::string& probe : kDupGlyphProbes) {
            const ImFontGlyph* glyph = dup_glyph_of(probe);
            EXPECT_NE(glyph, nullptr) << where << ": no glyph for " << probe;
            EXPECT_TRUE(dup_glyph_drawn(glyph)) << where << ": " << probe << " not drawn";
        }
        EXPECT_FALSE(dup_glyph_drawn(ImGui::GetIO().FontDefault->FallbackGlyph))
            << where << ": the replacement glyph is drawn";
    }

    test::TempFolder scratch_{"duplicates-glyphs"};
    std::string dir;
};

TEST_F(DuplicatesWindowGlyphsTest, NamesInEveryScriptAreDrawnWithTheirGlyphs) {
    // One group whose copies hold every probe in their folders and names.
    put("备份/🌅 закат.jpg", "the same photo");
    put("写真/🎵 закат.jpg", "the same photo");
    app = test::make_test_app(dir);
    execute_command(*app, Command(CommandId::FindDuplicates), window);
    frames(2);
    DuplicatesWindow* w = window_state();
    ASSERT_NE(w, nullptr);
    duplicates_start_scan(*w, app->repaint);
    settle([&] { return window_state() && window_state()->idle() && window_state()->preview.result; });
    ASSERT_EQ(w->groups.size(), 1u) << w->status;
    expect_names_drawn("groups and copies");

    // The review names the archive inside the scanned folder.
    w->pending_review = DuplicateAction::Move;
    settle([] { return true; });
    for (const char* probe : {"写", "\xF0\x9F\x8E\xB5"}) EXPECT_TRUE(dup_glyph_drawn(dup_glyph_of(probe))) << probe;
    EXPECT_FALSE(dup_glyph_drawn(ImGui::GetIO().FontDefault->FallbackGlyph)) << "review";

    // The skipped list holds the changed copy's path with its reason.
    w->pending_review.reset();
    put("备份/🌅 закат.jpg", "another photo!");
    duplicates_start_action(*w, DuplicateAction::Move, app->repaint);
    settle([&] { return w->idle(); });
    ASSERT_EQ(w->skipped.size(), 1u) << w->status;
    w->show_skipped = true;
    settle([] { return true; });
    for (const char* probe : {"写", "\xF0\x9F\x8E\xB5"}) EXPECT_TRUE(dup_glyph_drawn(dup_glyph_of(probe))) << probe;
    EXPECT_FALSE(dup_glyph_drawn(ImGui::GetIO().FontDefault->FallbackGlyph)) << "skipped list";
}

}  // namespace
}  // namespace varnwick
