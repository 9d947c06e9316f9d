// The window's renderer: the toolkit's commands batched into few draws, each
// vertex clipped as a scissor of its command would clip it, checked on the
// batches and on pixels the software renderer drew.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/draw_batches.hpp"
#include "app/gl_test_window.hpp"
#include "app/renderer_warm_up.hpp"

using namespace varnwick;

namespace {

ImTextureID texture(std::uintptr_t name) { return reinterpret_cast<ImTextureID>(name); }

// A draw list of commands made by hand: each takes `quads` quads of fresh
// vertices, or the vertices given.
struct HandList {
    ImDrawList list{nullptr};

    void quads(ImVec4 clip, ImTextureID tex, int quads, unsigned vertex_offset = 0) {
        ImDrawCmd command;
        command.ClipRect = clip;
        command.TextureId = tex;
        command.VtxOffset = vertex_offset;
        command.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
        for (int q = 0; q < quads; ++q) {
            const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size - static_cast<int>(vertex_offset));
            for (int corner = 0; corner < 4; ++corner) {
                ImDrawVert v{};
                v.pos = ImVec2(static_cast<float>(q * 10 + (corner & 1) * 5), static_cast<float>((corner >> 1) * 5));
                v.col = static_cast<ImU32>(list.VtxBuffer.Size);  // tells the vertices apart
                list.VtxBuffer.push_back(v);
            }
            for (ImDrawIdx i : {0, 1, 2, 1, 3, 2}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
        }
        command.ElemCount = static_cast<unsigned>(list.IdxBuffer.Size) - command.IdxOffset;
        list.CmdBuffer.push_back(command);
    }

    // A command over indices already in the list (vertices shared with another).
    void again(ImVec4 clip, ImTextureID tex, unsigned idx_offset, unsigned count) {
        ImDrawCmd command;
        command.ClipRect = clip;
        command.TextureId = tex;
        const unsigned first = static_cast<unsigned>(list.IdxBuffer.Size);
        for (unsigned i = 0; i < count; ++i) {
            const ImDrawIdx index = list.IdxBuffer[static_cast<int>(idx_offset + i)];
            list.IdxBuffer.push_back(index);
        }
        command.IdxOffset = first;
        command.ElemCount = count;
        list.CmdBuffer.push_back(command);
    }

    void callback(ImDrawCallback fn) {
        ImDrawCmd command;
        command.UserCallback = fn;
        list.CmdBuffer.push_back(command);
    }
};

ImDrawData frame_of(std::vector<ImDrawList*>& lists, ImVec2 size = {200, 100}, ImVec2 origin = {0, 0},
                    ImVec2 scale = {1, 1}) {
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists.data();
    data.CmdListsCount = static_cast<int>(lists.size());
    data.DisplayPos = origin;
    data.DisplaySize = size;
    data.FramebufferScale = scale;
    return data;
}

void user_callback(const ImDrawList*, const ImDrawCmd*) {}

using Clip = std::array<float, 4>;
Clip clip_of(const ClippedVertex& v) { return {v.clip[0], v.clip[1], v.clip[2], v.clip[3]}; }

}  // namespace

TEST(DrawBatches, CommandsOfOneTextureBecomeOneDrawAndKeepTheirOwnClip) {
    HandList a, b;
    a.quads({10, 10, 50, 50}, texture(7), 2);
    a.quads({0, 0, 200, 100}, texture(7), 1);
    b.quads({20.5f, 30.25f, 60.75f, 90.5f}, texture(7), 1);
    std::vector<ImDrawList*> lists{&a.list, &b.list};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out);

    ASSERT_EQ(out.steps.size(), 1u);
    EXPECT_EQ(out.steps[0].texture, texture(7));
    EXPECT_EQ(out.steps[0].first, 0u);
    EXPECT_EQ(out.steps[0].count, 24u);
    ASSERT_EQ(out.vertices.size(), 16u);
    // Window pixels, bottom-left origin, 100 rows: what glScissor would get
    // from the same rectangle.
    EXPECT_EQ(clip_of(out.vertices[0]), (Clip{10, 50, 50, 90}));
    EXPECT_EQ(clip_of(out.vertices[8]), (Clip{0, 0, 200, 100}));
    EXPECT_EQ(clip_of(out.vertices[12]), (Clip{20, 9, 60, 69}));
    // Every index names the vertex it named in its own list.
    for (std::size_t i = 0; i < out.indices.size(); ++i) {
        const ImDrawList& list = i < 18 ? a.list : b.list;
        const int source = list.IdxBuffer[static_cast<int>(i < 18 ? i : i - 18)];
        EXPECT_EQ(out.vertices[out.indices[i]].color, list.VtxBuffer[source].col) << i;
    }
}

TEST(DrawBatches, TexturesAndCallbacksSplitTheDrawsInOrder) {
    HandList a;
    a.quads({0, 0, 200, 100}, texture(1), 1);
    a.quads({0, 0, 100, 100}, texture(2), 1);
    a.quads({0, 0, 200, 100}, texture(2), 1);
    a.callback(user_callback);
    a.callback(ImDrawCallback_ResetRenderState);
    a.quads({0, 0, 200, 100}, texture(2), 1);
    a.quads({5, 5, 5, 50}, texture(3), 1);  // no area: left out, as a scissor draws nothing there
    a.quads({0, 0, 200, 100}, texture(2), 1);
    std::vector<ImDrawList*> lists{&a.list};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out);

    using K = DrawStep::Kind;
    struct Want {
        K kind;
        std::uintptr_t tex;
        std::uint32_t first, count;
    };
    const std::vector<Want> want{{K::Triangles, 1, 0, 6},  {K::Triangles, 2, 6, 12}, {K::Callback, 0, 0, 0},
                                 {K::ResetState, 0, 0, 0}, {K::Triangles, 2, 18, 12}};
    ASSERT_EQ(out.steps.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(out.steps[i].kind, want[i].kind) << i;
        if (want[i].kind != K::Triangles) continue;
        EXPECT_EQ(out.steps[i].texture, texture(want[i].tex)) << i;
        EXPECT_EQ(out.steps[i].first, want[i].first) << i;
        EXPECT_EQ(out.steps[i].count, want[i].count) << i;
    }
    EXPECT_EQ(out.steps[2].command->UserCallback, &user_callback);
    EXPECT_EQ(out.steps[2].list, &a.list);
}

TEST(DrawBatches, VertexOffsetsAndVerticesTwoCommandsShare) {
    HandList a;
    a.quads({0, 0, 200, 100}, texture(1), 1);
    a.quads({0, 0, 30, 40}, texture(1), 1, 4);  // its indices count from vertex 4
    a.again({0, 0, 10, 10}, texture(1), 0, 6);  // the first quad's vertices again, clipped apart
    std::vector<ImDrawList*> lists{&a.list};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out);

    ASSERT_EQ(out.indices.size(), 18u);
    ASSERT_EQ(out.vertices.size(), 12u);
    for (std::size_t i = 6; i < 12; ++i) {
        EXPECT_GE(out.vertices[out.indices[i]].color, 4u) << "vertex offset not applied at " << i;
        EXPECT_EQ(clip_of(out.vertices[out.indices[i]]), (Clip{0, 60, 30, 100}));
    }
    for (std::size_t i = 12; i < 18; ++i) {
        EXPECT_EQ(out.vertices[out.indices[i]].color, out.vertices[out.indices[i - 12]].color);
        EXPECT_EQ(clip_of(out.vertices[out.indices[i]]), (Clip{0, 90, 10, 100})) << "a shared vertex kept another clip";
        EXPECT_EQ(clip_of(out.vertices[out.indices[i - 12]]), (Clip{0, 0, 200, 100}));
    }
}

TEST(DrawBatches, ClipsFollowTheDisplaysOriginAndScale) {
    struct Case {
        ImVec4 rect;
        ImVec2 origin, scale;
        Clip want;
    };
    const Case cases[] = {
        {{10, 10, 50, 50}, {0, 0}, {2, 2}, {20, 100, 100, 180}},
        {{110, 60, 150, 90}, {100, 50}, {1, 1}, {10, 60, 50, 90}},
        {{-5.5f, -3, 12.25f, 8.75f}, {0, 0}, {1, 1}, {-5, 91, 12, 102}},
        {{190.5f, 95.5f, 300, 300}, {0, 0}, {1, 1}, {190, -200, 299, 4}},
    };
    for (const Case& c : cases) {
        HandList a;
        a.quads(c.rect, texture(1), 1);
        std::vector<ImDrawList*> lists{&a.list};
        DrawBatches out;
        make_draw_batches(frame_of(lists, {200, 100}, c.origin, c.scale), out);
        ASSERT_EQ(out.vertices.size(), 4u);
        EXPECT_EQ(clip_of(out.vertices[0]), c.want) << c.rect.x << "," << c.rect.y;
    }
}

// The dim marker ends the dimming of what came before it; a callback
// before it gets the dimming layer over its own rectangle, drawn as it is.
TEST(DrawBatches, ADimMarkerEndsTheDimmingAndCoversCallbacksBeforeIt) {
    ImDrawListSharedData shared;
    shared.TexUvWhitePixel = ImVec2(0.25f, 0.5f);
    ImDrawList below(&shared);
    below._ResetForNewFrame();
    below.PushClipRect(ImVec2(0, 0), ImVec2(200, 100));
    below.PushTextureID(texture(7));
    below.AddRectFilled(ImVec2(0, 0), ImVec2(50, 50), IM_COL32(255, 0, 0, 255));
    below.PushClipRect(ImVec2(10, 20), ImVec2(30, 40));
    below.AddCallback(user_callback, nullptr);
    below.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    below.PopClipRect();
    add_dim_of_what_lies_below(&below, IM_COL32(15, 23, 42, 90));
    below.AddRectFilled(ImVec2(60, 0), ImVec2(80, 20), IM_COL32(0, 255, 0, 255));
    std::vector<ImDrawList*> lists{&below};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out);
    ASSERT_TRUE(out.dim);
    EXPECT_NEAR(out.dim->w, 90 / 255.0f, 1e-6);
    std::vector<DrawStep::Kind> kinds;
    for (const DrawStep& step : out.steps) kinds.push_back(step.kind);
    using K = DrawStep::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Triangles, K::Callback, K::ResetState, K::Triangles, K::ResetState,
                                     K::DimEnd, K::Triangles}));
    const DrawStep& cover = out.steps[3];
    EXPECT_TRUE(cover.undimmed);
    ASSERT_EQ(cover.count, 6u);
    const ClippedVertex& corner = out.vertices[out.indices[cover.first]];
    EXPECT_EQ(corner.color, IM_COL32(15, 23, 42, 90));
    EXPECT_EQ(clip_of(corner), (Clip{10, 60, 30, 80}));
    EXPECT_EQ(cover.texture, texture(7));
    EXPECT_EQ(corner.u, 0.25f);
    EXPECT_FALSE(out.steps[6].undimmed);
}


// What an opaque solid rectangle drawn later hides is not drawn: shapes and
// pictures wholly under it go, large shapes of one colour partly under it are
// drawn in the parts left; translucent shapes hide nothing.
TEST(DrawBatches, WhatAnOpaqueRectangleDrawnLaterHidesIsLeftOut) {
    ImFontAtlas atlas;
    atlas.TexID = texture(7);
    ImFont font;
    font.ContainerAtlas = &atlas;
    ImDrawListSharedData shared;
    shared.TexUvWhitePixel = ImVec2(0.25f, 0.5f);
    shared.Font = &font;
    shared.SetCircleTessellationMaxError(0.3f);
    constexpr ImU32 grey = IM_COL32(90, 90, 90, 255), hidden = IM_COL32(255, 0, 0, 255);
    ImDrawList back(&shared), front(&shared);
    for (ImDrawList* list : {&back, &front}) {
        list->_ResetForNewFrame();
        list->PushClipRect(ImVec2(0, 0), ImVec2(200, 100));
        list->PushTextureID(texture(7));
    }
    back.AddRectFilled(ImVec2(0, 0), ImVec2(200, 100), grey);
    constexpr ImU32 teal = IM_COL32(0, 128, 128, 255);
    back.AddRectFilled(ImVec2(0, 0), ImVec2(200, 100), teal, 10.0f);  // a fan of triangles
    back.AddRectFilled(ImVec2(60, 30), ImVec2(80, 50), hidden);
    back.AddImage(texture(7), ImVec2(70, 40), ImVec2(90, 60), ImVec2(0, 0), ImVec2(1, 1), hidden);
    back.AddRectFilled(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(0, 0, 255, 128));
    back.AddRectFilled(ImVec2(110, 40), ImVec2(130, 60), IM_COL32(0, 0, 255, 255));
    back.AddRectFilled(ImVec2(160, 10), ImVec2(190, 30), IM_COL32(255, 128, 0, 255));
    front.AddRectFilled(ImVec2(100, 30), ImVec2(140, 70), IM_COL32(0, 255, 0, 100));
    front.AddRectFilled(ImVec2(50, 20), ImVec2(150, 80), IM_COL32(255, 255, 255, 255));
    front.AddRectFilled(ImVec2(150, 0), ImVec2(200, 40), IM_COL32(0, 255, 0, 100));  // hides nothing
    std::vector<ImDrawList*> lists{&back, &front};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out);

    float grey_area = 0, teal_area = 0;
    int grey_parts = 0;
    for (std::size_t i = 0; i < out.indices.size(); i += 3) {
        const ClippedVertex& a = out.vertices[out.indices[i]];
        const ClippedVertex& b = out.vertices[out.indices[i + 1]];
        const ClippedVertex& c = out.vertices[out.indices[i + 2]];
        EXPECT_NE(a.color, hidden) << "a shape under the white rectangle was drawn";
        EXPECT_NE(a.color, IM_COL32(0, 0, 255, 255)) << "a rectangle under the white one was drawn";
        if (a.x > 50 && a.x < 150 && a.y > 20 && a.y < 80) ADD_FAILURE() << "a shape under the white one was drawn";
        const float area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        if (a.color == teal) teal_area += area;
        if (a.color != grey && a.color != teal) continue;
        for (const ClippedVertex* v : {&a, &b, &c}) {
            const bool under = v->x > 50 && v->x < 150 && v->y > 20 && v->y < 80;
            EXPECT_FALSE(under) << "a corner of the grey or teal parts at " << v->x << "," << v->y;
        }
        if (a.color != grey) continue;
        grey_area += area;
        ++grey_parts;
    }
    EXPECT_EQ(grey_area, 200.0f * 100 - 100 * 60);
    EXPECT_EQ(grey_parts, 8);  // four rectangles around the white one
    // The rounded rectangle (its corners cut off) less the white one.
    EXPECT_GT(teal_area, 200.0f * 100 - 100 * 60 - 100);
    EXPECT_LT(teal_area, 200.0f * 100 - 100 * 60 + 0.5f);
    // Besides the grey and teal parts: the two translucent rectangles, the
    // orange one under one of them, and the white one.
    std::size_t others = 0;
    for (const std::uint32_t i : out.indices) others += out.vertices[i].color != grey && out.vertices[i].color != teal;
    EXPECT_EQ(others, 4 * 6u);
}

namespace {

// A quad of the grid's texture whose corners read the texels given.
void textured_quad(ImDrawList& list, ImTextureID tex, ImVec4 at, ImVec4 texels, ImVec2 grid) {
    ImDrawCmd command;
    command.ClipRect = ImVec4(-1000, -1000, 1000, 1000);
    command.TextureId = tex;
    command.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
    const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
    for (int corner = 0; corner < 4; ++corner) {
        ImDrawVert v{};
        v.pos = ImVec2((corner & 1) ? at.z : at.x, (corner >> 1) ? at.w : at.y);
        v.uv = ImVec2(((corner & 1) ? texels.z : texels.x) / grid.x, ((corner >> 1) ? texels.w : texels.y) / grid.y);
        v.col = IM_COL32_WHITE;
        list.VtxBuffer.push_back(v);
    }
    for (ImDrawIdx i : {0, 1, 2, 1, 3, 2}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
    command.ElemCount = 6;
    list.CmdBuffer.push_back(command);
}

}  // namespace

// Only draws of the atlas that lay its texels one to one on pixel centres,
// or read one texel's centre, may read the nearest texel; the rest keep
// interpolation, and the two kinds never share a draw.
TEST(DrawBatches, NearestTexelsOnlyWhereTheyLieOnPixelCentres) {
    const ImTextureID atlas = texture(7);
    const ImVec2 size(512, 128);
    const TexelGrid grid{atlas, 512, 128};
    struct Case {
        const char* what;
        ImTextureID tex;
        ImVec4 at, texels;
        ImVec2 scale;
        bool nearest;
    };
    const Case cases[] = {
        {"a glyph on whole pixels", atlas, {10, 20, 17, 33}, {100, 40, 107, 53}, {1, 1}, true},
        {"a glyph half a pixel off", atlas, {10.5f, 20, 17.5f, 33}, {100, 40, 107, 53}, {1, 1}, false},
        {"a glyph scaled", atlas, {10, 20, 24, 46}, {100, 40, 107, 53}, {1, 1}, false},
        {"a glyph mirrored", atlas, {17, 20, 10, 33}, {100, 40, 107, 53}, {1, 1}, false},
        {"a shape on one texel's centre", atlas, {3.3f, 4.7f, 90.1f, 60.2f}, {5.5f, 6.5f, 5.5f, 6.5f}, {1, 1}, true},
        {"a shape reading between texels", atlas, {3, 4, 90, 60}, {5, 6.5f, 5, 6.5f}, {1, 1}, false},
        {"a glyph of another texture", texture(8), {10, 20, 17, 33}, {100, 40, 107, 53}, {1, 1}, false},
        {"a glyph on a display of two pixels a point", atlas, {10, 20, 17, 33}, {100, 40, 107, 53}, {2, 2}, false},
    };
    for (const Case& c : cases) {
        HandList hand;
        textured_quad(hand.list, c.tex, c.at, c.texels, size);
        std::vector<ImDrawList*> lists{&hand.list};
        DrawBatches out;
        make_draw_batches(frame_of(lists, {200, 100}, {0, 0}, c.scale), out, grid);
        ASSERT_EQ(out.steps.size(), 1u) << c.what;
        EXPECT_EQ(out.steps[0].nearest, c.nearest) << c.what;
    }
    // A scaled glyph between glyphs on whole pixels: three draws in order.
    HandList hand;
    textured_quad(hand.list, atlas, {10, 20, 17, 33}, {100, 40, 107, 53}, size);
    textured_quad(hand.list, atlas, {30, 20, 44, 46}, {100, 40, 107, 53}, size);
    textured_quad(hand.list, atlas, {50, 20, 57, 33}, {100, 40, 107, 53}, size);
    hand.list.CmdBuffer[1].ClipRect.x = -999;  // its own command
    std::vector<ImDrawList*> lists{&hand.list};
    DrawBatches out;
    make_draw_batches(frame_of(lists), out, grid);
    ASSERT_EQ(out.steps.size(), 3u);
    EXPECT_TRUE(out.steps[0].nearest);
    EXPECT_FALSE(out.steps[1].nearest);
    EXPECT_TRUE(out.steps[2].nearest);
    EXPECT_EQ(out.steps[0].count + out.steps[1].count + out.steps[2].count, 18u);
}

namespace {

struct Paint {
    ImVec4 clip;
    ImU32 colour;
};

// The colour a scissor of each command in turn leaves at a pixel.
ImU32 expected_at(const std::vector<Paint>& paints, int x, int y, int height) {
    ImU32 at = IM_COL32(255, 0, 255, 255);
    for (const Paint& p : paints) {
        if (p.clip.z <= p.clip.x || p.clip.w <= p.clip.y) continue;
        const int left = static_cast<int>(p.clip.x);
        const int bottom = static_cast<int>(static_cast<float>(height) - p.clip.w);
        const int right = left + static_cast<int>(p.clip.z - p.clip.x);
        const int top = bottom + static_cast<int>(p.clip.w - p.clip.y);
        const int gl_y = height - 1 - y;
        if (x >= left && x < right && gl_y >= bottom && gl_y < top) at = p.colour;
    }
    return at;
}

// Every pixel is what the back paints and then the front ones leave.
void expect_scissored_pixels(const std::vector<std::uint8_t>& pixels, const std::vector<Paint>& back,
                             const std::vector<Paint>& front, int width, int height) {
    std::vector<Paint> all = back;
    all.insert(all.end(), front.begin(), front.end());
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            const ImU32 want = expected_at(all, x, y, height);
            const ImU32 got = IM_COL32(p[0], p[1], p[2], 255);
            if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                                                          << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

class UiRendererPixels : public GlWindowTest {};

// Whole shapes drawn under clips that cut them anywhere (fractions, off the
// edges, no area, one pixel), in two lists: every pixel is what scissors
// would have left, in drawing order.
TEST_F(UiRendererPixels, EveryPixelIsWhatAScissorWouldLeave) {
    constexpr int width = 96, height = 64;
    const std::vector<Paint> back{{{10.7f, 20.2f, 50.5f, 60.9f}, IM_COL32(255, 0, 0, 255)},
                                  {{-5, -3, 12.4f, 8.8f}, IM_COL32(0, 255, 0, 255)},
                                  {{80.5f, 50.25f, 200, 200}, IM_COL32(0, 0, 255, 255)},
                                  {{30, 30, 30, 50}, IM_COL32(255, 255, 0, 255)},
                                  {{40, 10, 41, 11}, IM_COL32(0, 255, 255, 255)}};
    const std::vector<Paint> front{{{30.5f, 5.5f, 70.5f, 45.5f}, IM_COL32(255, 255, 255, 255)},
                                   {{33, 8, 36, 11}, IM_COL32(0, 0, 0, 255)}};
    const auto pixels = render_offscreen(width, height, [&] {
        for (auto [list, paints] : {std::pair{ImGui::GetBackgroundDrawList(), &back},
                                    std::pair{ImGui::GetForegroundDrawList(), &front}}) {
            for (const Paint& p : *paints) {
                list->PushClipRect(ImVec2(p.clip.x, p.clip.y), ImVec2(p.clip.z, p.clip.w), false);
                list->AddRectFilled(ImVec2(-20, -20), ImVec2(width + 20.0f, height + 20.0f), p.colour);
                list->PopClipRect();
            }
        }
    });
    expect_scissored_pixels(pixels, back, front, width, height);
}

// Shapes under opaque rectangles drawn later, at fractions of pixels and
// under clips: every pixel is what drawing all of them in turn leaves.
TEST_F(UiRendererPixels, LeavingOutHiddenShapesChangesNoPixel) {
    constexpr int width = 160, height = 120;
    const std::vector<Paint> back{{{-5, -5, 170, 130}, IM_COL32(90, 90, 90, 255)},
                                  {{20.5f, 10.25f, 90.75f, 70.5f}, IM_COL32(255, 0, 0, 255)},
                                  {{60, 40, 100, 80}, IM_COL32(0, 255, 0, 255)},
                                  {{100.5f, 20, 150, 110}, IM_COL32(0, 0, 255, 255)},
                                  {{8, 60.5f, 30, 100}, IM_COL32(255, 128, 0, 255)}};
    const std::vector<Paint> front{{{50.25f, 30.5f, 130.75f, 100.25f}, IM_COL32(255, 255, 255, 255)},
                                   {{5.5f, 55, 75, 118.5f}, IM_COL32(0, 255, 255, 255)},
                                   {{0, 90, 40, 120}, IM_COL32(255, 255, 0, 255)}};
    const auto pixels = render_offscreen(width, height, [&] {
        for (auto [list, paints] : {std::pair{ImGui::GetBackgroundDrawList(), &back},
                                    std::pair{ImGui::GetForegroundDrawList(), &front}}) {
            for (const Paint& p : *paints) {
                list->PushClipRect(ImVec2(p.clip.x, p.clip.y), ImVec2(p.clip.z, p.clip.w), false);
                list->AddRectFilled(ImVec2(-20, -20), ImVec2(width + 20.0f, height + 20.0f), p.colour);
                list->PopClipRect();
            }
        }
        // Text wholly under the white rectangle.
        ImGui::GetBackgroundDrawList()->AddText(ImVec2(70, 50), IM_COL32(0, 0, 0, 255), "hidden");
    });
    expect_scissored_pixels(pixels, back, front, width, height);
}

// Rounded and round shapes, text and pictures partly under an opaque
// rectangle drawn later look as they do under one a shade short of opaque,
// which hides nothing.
TEST_F(UiRendererPixels, ShapesPartlyUnderAnOpaqueRectangleKeepTheirPixelsOutsideIt) {
    constexpr int width = 160, height = 120;
    auto scene = [&](ImU32 cover) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(4.5f, 6.25f), ImVec2(150, 112), IM_COL32(40, 120, 200, 255), 14.0f);
        list->AddCircleFilled(ImVec2(120.5f, 30), 22, IM_COL32(220, 200, 40, 255));
        list->AddTriangleFilled(ImVec2(10, 100), ImVec2(90.5f, 20.75f), ImVec2(140, 110), IM_COL32(200, 60, 60, 255));
        list->AddText(ImVec2(30, 40), IM_COL32(0, 0, 0, 255), "partly hidden text");
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(40.5f, 30.25f), ImVec2(130, 90), cover);
    };
    const auto hiding = render_offscreen(width, height, [&] { scene(IM_COL32(250, 250, 250, 255)); });
    const auto not_hiding = render_offscreen(width, height, [&] { scene(IM_COL32(250, 250, 250, 254)); });
    int wrong = 0;
    for (std::size_t i = 0; i < hiding.size(); ++i) {
        if (i % 4 == 3) continue;
        if (std::abs(int{hiding[i]} - int{not_hiding[i]}) > 2 && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << (i / 4) % width << "," << (i / 4) / width << " channel " << i % 4 << ": "
                          << int{hiding[i]} << " instead of " << int{not_hiding[i]};
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Dimming what lies below through the renderer gives the pixels a
// translucent layer over the whole window gives, also over what a callback
// drew with its own state; what follows the marker stays as it is.
TEST_F(UiRendererPixels, DimmingBelowLooksAsALayerOverTheWindow) {
    constexpr int width = 96, height = 64;
    constexpr ImU32 dim = IM_COL32(15, 23, 42, 90);
    auto scene = [&](bool as_layer) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(240, 240, 240, 255));
        list->AddRectFilled(ImVec2(5, 5), ImVec2(60, 40), IM_COL32(200, 30, 30, 160));
        list->PushClipRect(ImVec2(40, 30), ImVec2(70, 50));
        list->AddCallback(
            [](const ImDrawList*, const ImDrawCmd*) {
                const GlEntryPoints& g = *gl_entry_points();
                g.enable(GL_SCISSOR_TEST);
                g.scissor(40, 64 - 50, 30, 20);  // window pixels, from the bottom
                g.clear_color(0.1f, 0.8f, 0.3f, 1.0f);
                g.clear(GL_COLOR_BUFFER_BIT);
                g.disable(GL_SCISSOR_TEST);
            },
            nullptr);
        list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        list->PopClipRect();
        if (as_layer) {
            list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), dim);
        } else {
            add_dim_of_what_lies_below(list, dim);
        }
        list->AddRectFilled(ImVec2(20, 20), ImVec2(50, 60), IM_COL32(20, 60, 220, 255));
    };
    const auto layer = render_offscreen(width, height, [&] { scene(true); });
    const auto marked = render_offscreen(width, height, [&] { scene(false); });
    int wrong = 0;
    for (std::size_t i = 0; i < layer.size(); ++i) {
        if (i % 4 == 3) continue;
        if (std::abs(int{layer[i]} - int{marked[i]}) > 2 && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << (i / 4) % width << "," << (i / 4) / width << " channel " << i % 4 << ": "
                          << int{marked[i]} << " instead of " << int{layer[i]};
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Text on whole pixels, rounded and round shapes and lines, drawn as the
// window draws them (lines as shapes): reading the nearest atlas texel gives
// the pixels interpolation gives. A glyph scaled in the same command, out of
// sight, makes that command interpolate.
TEST_F(UiRendererPixels, NearestTexelsGiveThePixelsInterpolationGives) {
    constexpr int width = 160, height = 120;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    auto scene = [&](bool scaled_glyph_too) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->Flags &= ~ImDrawListFlags_AntiAliasedLinesUseTex;
        list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(245, 245, 245, 255));
        list->AddRectFilled(ImVec2(4.5f, 6.25f), ImVec2(150, 112), IM_COL32(40, 120, 200, 200), 14.0f);
        list->AddCircleFilled(ImVec2(120.5f, 30), 22, IM_COL32(220, 200, 40, 255));
        list->AddRect(ImVec2(8, 8), ImVec2(100.5f, 70), IM_COL32(0, 0, 0, 255), 8.0f, 0, 1.0f);
        list->AddLine(ImVec2(5, 100), ImVec2(150, 80.5f), IM_COL32(200, 20, 20, 255), 2.0f);
        list->AddText(ImVec2(12, 40), IM_COL32(0, 0, 0, 255), "Nearest texels, Ag!");
        if (scaled_glyph_too) {
            list->AddText(nullptr, ImGui::GetFontSize() * 1.5f, ImVec2(-200, -200), IM_COL32(0, 0, 0, 255), "W");
        }
    };
    const auto nearest = render_offscreen(width, height, [&] { scene(false); });
    DrawBatches batches;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    make_draw_batches(*ImGui::GetDrawData(), batches, {atlas->TexID, atlas->TexWidth, atlas->TexHeight});
    for (const DrawStep& step : batches.steps) EXPECT_TRUE(step.nearest) << "every draw of the scene reads nearest";
    const auto interpolated = render_offscreen(width, height, [&] { scene(true); });
    int wrong = 0, text = 0;
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        if (i % 4 == 3) continue;
        text += nearest[i] < 30;
        if (nearest[i] != interpolated[i] && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << (i / 4) % width << "," << (i / 4) / width << " channel " << i % 4 << ": "
                          << int{nearest[i]} << " instead of " << int{interpolated[i]};
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(text, 100) << "the text was drawn";
}

namespace {

// What the warm-up tests draw over: a filled rectangle and text.
void warm_up_scene(int width, int height) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(static_cast<float>(width), static_cast<float>(height)),
                        IM_COL32(30, 160, 90, 255));
    list->AddText(ImVec2(2, 2), IM_COL32(255, 255, 255, 255), "Ag");
}

}  // namespace

// The idle warm-up draws each of the renderer's mixes once, over what the
// window shows, and changes no pixel of it; then it is done.
TEST_F(UiRendererPixels, WarmingUpTheShadersChangesNoPixelAndEnds) {
    constexpr int width = 64, height = 48;
    const auto scene = [] { warm_up_scene(width, height); };
    const auto before = render_offscreen(width, height, scene);
    int steps = 0;
    const auto warmed = render_offscreen(width, height, scene, 1, [&] {
        while (renderer_warm_up_step() && steps < 100) ++steps;
    });
    EXPECT_EQ(warmed, before);
    EXPECT_GE(steps, 5) << "each mix is drawn in a call of its own";
    EXPECT_LT(steps, 100);
    EXPECT_FALSE(renderer_warm_up_step());
}

// The window draws the first frame's mix on another thread while it makes
// its client: that thread holds the context meanwhile, and what it draws
// (read nearest, or interpolated for a scaled window) changes no pixel of
// the frame.
TEST_F(UiRendererPixels, WarmingUpTheFirstFrameOnAnotherThreadChangesNoPixel) {
    constexpr int width = 64, height = 48;
    const auto scene = [] { warm_up_scene(width, height); };
    const auto before = render_offscreen(width, height, scene);
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr);
    int drawn = 0;
    const auto warm_elsewhere = [&] {
        FirstFrameMix nearest(width, height, false), scaled(width, height, true);
        ASSERT_EQ(SDL_GL_MakeCurrent(window, nullptr), 0);
        std::thread other([&] {
            if (SDL_GL_MakeCurrent(window, context) != 0) return;
            nearest.draw();
            scaled.draw();
            ++drawn;
            SDL_GL_MakeCurrent(window, nullptr);
        });
        other.join();
        ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
    };
    // Before a frame, as in the window (what it leaves bound must not
    // change the frame), and over a frame drawn.
    warm_elsewhere();
    const auto warmed = render_offscreen(width, height, scene, 1, warm_elsewhere);
    EXPECT_EQ(drawn, 2) << "the other thread took the context";
    EXPECT_EQ(warmed, before);
}
