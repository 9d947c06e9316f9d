// The notification card as the real frame draws it: where it stands and
// whether every text on it can be read against what lies under that text.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/language.hpp"
#include "app/panes/fkey_bar.hpp"
#include "app/theme.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

struct Colour {
    float r = 0, g = 0, b = 0;
};

float luminance(Colour c) {
    auto lin = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

float contrast(Colour a, Colour b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

bool inside(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
    auto side = [](ImVec2 p1, ImVec2 p2, ImVec2 q) {
        return (p2.x - p1.x) * (q.y - p1.y) - (p2.y - p1.y) * (q.x - p1.x);
    };
    const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// The lowest contrast of any glyph (textured triangle) a window drew against the colour its
// solid shapes drawn before it blend to under the glyph, starting from `base`.
float lowest_text_contrast(const ImGuiWindow* window, Colour base) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    struct Fill {
        ImVec2 a, b, c;
        ImU32 col;
    };
    std::vector<Fill> fills;
    float lowest = 100.0f;
    const ImDrawList* dl = window->DrawList;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert* v[3];
            for (int k = 0; k < 3; ++k) v[k] = &dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + k]];
            const bool solid =
                std::all_of(v, v + 3, [&](const ImDrawVert* x) { return x->uv.x == white.x && x->uv.y == white.y; });
            if (solid) {
                // Anti-aliased fringes fade out: only the even inner triangles count.
                if (v[0]->col == v[1]->col && v[1]->col == v[2]->col)
                    fills.push_back({v[0]->pos, v[1]->pos, v[2]->pos, v[0]->col});
                continue;
            }
            const ImVec2 centre((v[0]->pos.x + v[1]->pos.x + v[2]->pos.x) / 3,
                                (v[0]->pos.y + v[1]->pos.y + v[2]->pos.y) / 3);
            Colour under = base;
            for (const Fill& f : fills) {
                if (!inside(centre, f.a, f.b, f.c)) continue;
                const ImVec4 c = ImGui::ColorConvertU32ToFloat4(f.col);
                under = {under.r + (c.x - under.r) * c.w, under.g + (c.y - under.g) * c.w,
                         under.b + (c.z - under.b) * c.w};
            }
            const ImVec4 t = ImGui::ColorConvertU32ToFloat4(v[0]->col);
            lowest = std::min(lowest, contrast({t.x, t.y, t.z}, under));
        }
    }
    return lowest;
}

TEST(NotificationCard, StandsAboveTheKeyBarAndItsTextsCanBeRead) {
    set_language(Language::English);
    test::HeadlessUi ui;
    test::FakeWindow window;
    auto app = test::make_test_app();
    for (const bool dark : {false, true}) {
        apply_style(ImGui::GetCurrentContext(), ThemeValues{dark, 0, 0, 100});
        // Outlines as plain geometry, so that every textured triangle is a glyph.
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        show_toast_with_action(app->toast, "Moved 3 items", false, ToastAction{"Undo", Command(CommandId::Undo)});
        float lowest_bottom = 0;
        for (int i = 0; i < 40; ++i) {  // the first 0.66 s: rising, then in place
            ui.frame(*app, window);
            const ImGuiWindow* card = ImGui::FindWindowByName("toast");
            ASSERT_NE(card, nullptr);
            lowest_bottom = std::max(lowest_bottom, card->Pos.y + card->Size.y);
        }
        const ImGuiWindow* card = ImGui::FindWindowByName("toast");
        // At rest clear of the F-key bar (52) and the panes' status lines (40).
        EXPECT_NEAR(card->Pos.y + card->Size.y, 860.0f - 100.0f, 0.5f) << dark;
        EXPECT_LE(lowest_bottom, 860.0f - kFKeyBarHeight + 0.5f) << dark;
        EXPECT_NEAR(card->Pos.x + card->Size.x * 0.5f, 700.0f, 1.0f) << dark;

        // The opacity is full by now: the fill is the card's own colour.
        const Colour fill =
            dark ? Colour{0x3A / 255.f, 0x3F / 255.f, 0x4B / 255.f} : Colour{0x21 / 255.f, 0x27 / 255.f, 0x37 / 255.f};
        EXPECT_GE(lowest_text_contrast(card, fill), 4.5f) << dark;
        app->toast = Toast{};
        ui.frame(*app, window);
    }
    apply_style(ImGui::GetCurrentContext(), ThemeValues{false, 0, 0, 100});
}

}  // namespace
}  // namespace varnwick
