// The bottom of the panes at the narrowest window the program allows, in
// both languages: the status line's texts, a folder's error and the
// notification card never lie over one another or run out of the pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/app_test_support.hpp"
#include "app/drawn_glyphs.hpp"
#include "app/fonts.hpp"
#include "app/language_format.hpp"
#include "app/panes/status_texts.hpp"
#include "imgui_internal.h"
#include "infra/d64/blank_image.hpp"
#include "infra/d64/writer.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/remote/connect_error.hpp"
#include "support/language_guard.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

constexpr float kNarrowWidth = 960, kNarrowHeight = 600;  // the main window's least size
constexpr float kFKeyBar = 52, kStatusLine = 40;

using test::drawn_glyphs;
using Glyph = test::DrawnGlyph;

class NarrowPanes : public ::testing::Test, public test::HeadlessAppDriver {
protected:
    void SetUp() override {
        ImGui::GetIO().DisplaySize = ImVec2(kNarrowWidth, kNarrowHeight);
        // A disk image with files, beside a folder with a long name.
        std::vector<D64WriteSource> files;
        for (int i = 1; i <= 6; ++i) files.push_back({"GAME " + std::to_string(i), std::vector<std::uint8_t>(3000, 1)});
        auto image = d64_write_files(testing::blank_d64(), files, false);
        ASSERT_TRUE(image) << test::english(image.error());
        std::ofstream(scratch.path() + "/игры.d64", std::ios::binary)
            .write(reinterpret_cast<const char*>(image->image.data()),
                   static_cast<std::streamsize>(image->image.size()));
        std::filesystem::create_directory(long_folder());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(long_folder() + "/" + name) << name;
        app = test::make_test_app(scratch.path());
        app->settings.sidebar_labels = true;  // the wide sidebar leaves the panes the least room
    }
    void TearDown() override { app.reset(); }

    std::string long_folder() const {
        return scratch.path() + "/Папка с очень длинным именем, которую кто-то удалил 🌳 木 — Folder with a long name";
    }
    ImRect pane_rect(std::size_t side) const {
        const PaneArea& a = app->pane_rects[side].value();
        return ImRect(a.min_x, a.min_y, a.max_x, a.max_y);
    }
    void open_in_both(const std::string& location) {
        for (auto& pane : app->panes) ASSERT_FALSE(panel_navigate(pane.tabs.front(), location, true));
        test::settle_listings(*app);
    }

    test::TempFolder scratch{"narrow-panes"};
};

// No two characters of the band overlap, and all lie inside their pane.
void expect_band_tidy(const std::vector<Glyph>& glyphs, const ImRect& pane, float top, float bottom, const char* what) {
    std::vector<ImRect> band;
    for (const Glyph& g : glyphs) {
        const ImVec2 c = g.rect.GetCenter();
        if (c.x >= pane.Min.x && c.x <= pane.Max.x && c.y >= top && c.y <= bottom) band.push_back(g.rect);
    }
    ASSERT_FALSE(band.empty()) << what;
    std::sort(band.begin(), band.end(), [](const ImRect& a, const ImRect& b) { return a.Min.x < b.Min.x; });
    for (std::size_t i = 0; i < band.size(); ++i) {
        EXPECT_GE(band[i].Min.x, pane.Min.x) << what;
        EXPECT_LE(band[i].Max.x, pane.Max.x) << what;
        for (std::size_t j = i + 1; j < band.size() && band[j].Min.x < band[i].Max.x; ++j) {
            const bool same_line = band[j].Min.y < band[i].Max.y && band[i].Min.y < band[j].Max.y;
            EXPECT_FALSE(same_line && band[i].Max.x - band[j].Min.x > 2.0f)
                << what << ": characters at x " << band[i].Min.x << " and " << band[j].Min.x << " overlap";
        }
    }
}

TEST_F(NarrowPanes, StatusLineOfADiskImageWithASelectionFitsTheNarrowestPane) {
    for (const Language language : {Language::English, Language::Russian}) {
        test::LanguageGuard guard(language);
        open_in_both(scratch.path() + "/игры.d64");
        for (auto& pane : app->panes) {
            Panel& tab = pane.tabs.front();
            ASSERT_FALSE(tab.listing_error) << word(*tab.listing_error);
            tab.volume_space = VolumeSpace{512ull << 30, 37ull << 30};
        }
        // A selection on the left; the right shows the image alone.
        panel_select_all(app->panes[0].tabs.front());
        ASSERT_FALSE(app->panes[0].tabs.front().selection.empty());
        frames(3);
        const auto glyphs = drawn_glyphs();
        for (std::size_t side = 0; side < 2; ++side) {
            const ImRect pane = pane_rect(side);
            ASSERT_LT(pane.GetWidth(), 400.0f) << "not the narrowest layout";
            expect_band_tidy(glyphs, pane, pane.Max.y - kStatusLine, pane.Max.y, "status line");
            if (side == 0) continue;
            // The image's free blocks stay readable when its name has to go.
            std::vector<Glyph> band;
            for (const Glyph& g : glyphs) {
                const ImVec2 c = g.rect.GetCenter();
                if (c.x > pane.Min.x && c.x < pane.Max.x && c.y > pane.Max.y - kStatusLine && c.y < pane.Max.y) {
                    band.push_back(g);
                }
            }
            const auto note = disk_image_note(scratch.path() + "/игры.d64");
            ASSERT_TRUE(note && note->free_blocks);
            EXPECT_TRUE(test::glyphs_spell(band, font_for(FontFamily::Proportional, 14),
                                           status_blocks_free(*note->free_blocks)))
                << status_blocks_free(*note->free_blocks);
        }
    }
}

TEST_F(NarrowPanes, AFolderErrorShowsAloneAndWrappedInsideThePane) {
    const RemoteConnectError changed_key = HostKeyChanged{"SHA256:Sx0rCiTrjn5ZB1c8h0nUv7bfkBplEs8zF6y4FUsPqdw", 3};
    for (const Language language : {Language::English, Language::Russian}) {
        test::LanguageGuard guard(language);
        open_in_both(long_folder());
        ASSERT_EQ(active_tab(*app).entries.size(), 4u);  // "..", then the three files

        // The folder goes while it is shown; the refresh fails and the old
        // rows are still in the tab. The other pane meets a changed server key.
        std::filesystem::remove_all(long_folder());
        panel_refresh(active_tab_mut(*app));
        test::settle_listings(*app);
        ASSERT_TRUE(active_tab(*app).listing_error);
        ASSERT_FALSE(active_tab(*app).entries.empty());
        Panel& other = app->panes[1 - app->active_side].tabs.front();
        other.listing_error = connect_error_text(changed_key);
        frames(3);

        const auto glyphs = drawn_glyphs();
        for (std::size_t side = 0; side < 2; ++side) {
            const ImRect pane = pane_rect(side);
            const float list_top = pane.Min.y + 88 + 34, list_bottom = pane.Max.y - kStatusLine;
            std::size_t lines = 0;
            float last_y = -1;
            for (const Glyph& g : glyphs) {
                const ImVec2 c = g.rect.GetCenter();
                if (c.x < pane.Min.x || c.x > pane.Max.x || c.y < list_top || c.y > list_bottom) continue;
                // Only the error is drawn: every character in the error colour.
                EXPECT_EQ(g.colour & 0x00FFFFFF, IM_COL32(0xF0, 0x5A, 0x5A, 0) & 0x00FFFFFF) << "side " << side;
                EXPECT_GE(g.rect.Min.x, pane.Min.x) << "side " << side;
                EXPECT_LE(g.rect.Max.x, pane.Max.x) << "side " << side;
                if (c.y > last_y + 4) ++lines, last_y = c.y;
            }
            // The changed server key's text is long: it wraps.
            EXPECT_GE(lines, side == app->active_side ? 1u : 2u) << "side " << side;
        }
        for (auto& pane : app->panes) pane.tabs.front().listing_error.reset();
        std::filesystem::create_directory(long_folder());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(long_folder() + "/" + name) << name;
    }
}

TEST_F(NarrowPanes, TheNotificationRestsAboveTheStatusLines) {
    for (const Language language : {Language::English, Language::Russian}) {
        test::LanguageGuard guard(language);
        show_toast(app->toast, std::string(tr("Copy server files to a local disk first (F5)")), false);
        frames(40);  // past the rise
        const ImGuiWindow* toast = ImGui::FindWindowByName("toast");
        ASSERT_NE(toast, nullptr);
        ASSERT_TRUE(toast->Active);
        EXPECT_LE(toast->Pos.y + toast->Size.y, kNarrowHeight - kFKeyBar - kStatusLine);
        EXPECT_GE(toast->Pos.x, 0.0f);
        EXPECT_LE(toast->Pos.x + toast->Size.x, kNarrowWidth);
        app->toast = Toast{};
        frames(1);

        // A long message wraps inside the window.
        show_toast(app->toast, trf("Failed to open “{}”: {}", long_folder(), "Permission denied"), true);
        frames(40);
        ASSERT_TRUE(toast->Active);
        EXPECT_GE(toast->Pos.x, 0.0f);
        EXPECT_LE(toast->Pos.x + toast->Size.x, kNarrowWidth);
        EXPECT_LE(toast->Pos.y + toast->Size.y, kNarrowHeight - kFKeyBar - kStatusLine);
        // The toolkit keeps the card inside the window; the text must wrap
        // to stay inside the card rather than be cut at its edge.
        const auto glyphs = test::drawn_glyphs(*toast->DrawList);
        ASSERT_FALSE(glyphs.empty());
        for (const Glyph& g : glyphs) EXPECT_LE(g.rect.Max.x, toast->InnerClipRect.Max.x);
        app->toast = Toast{};
        frames(1);
    }
}

}  // namespace
}  // namespace varnwick
