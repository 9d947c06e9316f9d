#include "app/renderer_warm_up.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "app/draw_batches.hpp"
#include "app/gl_calls.hpp"
#include "app/ui_renderer.hpp"

namespace varnwick {
namespace {

enum class Texels { Nearest, Interpolated, Picture };

struct Mix {
    Texels texels;
    bool dimmed;
};

// What the renderer draws with: the atlas read nearest or interpolated,
// pictures (RGBA, interpolated), each plain and under a dimming dialog.
constexpr Mix kMixes[] = {
    {Texels::Nearest, false}, {Texels::Nearest, true},      {Texels::Interpolated, false},
    {Texels::Interpolated, true}, {Texels::Picture, false}, {Texels::Picture, true},
};

std::size_t g_next = 0;
unsigned g_picture = 0;

ImTextureID picture_texture() {
    if (g_picture == 0) {
        const std::uint8_t white[4] = {255, 255, 255, 255};
        g_picture = gl_texture_upload(white, 1, 1);
    }
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(g_picture));
}

// A triangle of no coverage colour over the first pixel, its texture
// coordinates at `uv` (read nearest) or moving by `step` across the pixel
// (interpolated): the draw's shaders are compiled and no pixel changes.
void add_unseen_triangle(ImDrawList& list, ImVec2 uv, float step) {
    list.PrimReserve(3, 3);
    const ImU32 none = IM_COL32(0, 0, 0, 0);
    list.PrimWriteVtx(ImVec2(0, 0), uv, none);
    list.PrimWriteVtx(ImVec2(1, 0), ImVec2(uv.x + step, uv.y), none);
    list.PrimWriteVtx(ImVec2(0, 1), uv, none);
    for (ImDrawIdx i = 0; i < 3; ++i) list.PrimWriteIdx(i);
}

void draw_mix(const Mix& mix) {
    ImGuiIO& io = ImGui::GetIO();
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(mix.texels == Texels::Picture ? picture_texture() : io.Fonts->TexID);
    // On the atlas's solid texel, or moving by half a texel.
    const float step = mix.texels == Texels::Nearest ? 0.0f : 0.5f / static_cast<float>(io.Fonts->TexWidth);
    add_unseen_triangle(list, io.Fonts->TexUvWhitePixel, step);
    if (mix.dimmed) add_dim_of_what_lies_below(&list, IM_COL32(0, 0, 0, 1));
    ui_renderer_draw_list(list, ImVec2(0, 0), io.DisplaySize, io.DisplayFramebufferScale);
}

}  // namespace

// The driver compiles per texture form, and tells a power-of-two side from
// another: the atlas is 4096 texels wide and as high as it holds.
constexpr unsigned kStandInHigh = 3;

struct FirstFrameMix::List {
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
    ImVec2 size;
};

FirstFrameMix::FirstFrameMix(int width, int height, bool scaled) {
    if (width <= 0 || height <= 0) return;
    list_ = std::make_unique<List>();
    ImDrawList& list = list_->list;
    list_->size = ImVec2(static_cast<float>(width), static_cast<float>(height));
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), list_->size);
    // The stand-in texture's name is known only on the drawing thread; the
    // command takes it there.
    list.PushTextureID(ImTextureID{});
    // The centre of one texel, or across it when the frame scales its glyphs.
    add_unseen_triangle(list, ImVec2(0.5f, 0.5f / static_cast<float>(kStandInHigh)), scaled ? 0.5f : 0.0f);
}

FirstFrameMix::~FirstFrameMix() = default;

void FirstFrameMix::draw() {
    if (!list_) return;
    const std::uint8_t texels[kStandInHigh] = {};
    const unsigned texture = gl_texture_upload(texels, 1, kStandInHigh, GlPixels::Alpha);
    if (texture == 0) return;
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
    for (ImDrawCmd& command : list_->list.CmdBuffer) command.TextureId = id;
    const TexelGrid grid{id, 1, static_cast<int>(kStandInHigh)};
    ui_renderer_draw_list(list_->list, ImVec2(0, 0), list_->size, ImVec2(1, 1), nullptr, true, &grid);
    gl_texture_delete(texture);
}

bool renderer_warm_up_step() {
    constexpr std::size_t count = sizeof(kMixes) / sizeof(kMixes[0]);
    if (g_next >= count) return false;
    if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().Fonts->TexID == nullptr) return true;
    draw_mix(kMixes[g_next++]);
    if (g_next < count) return true;
    gl_texture_delete(g_picture);
    g_picture = 0;
    return false;
}

}  // namespace varnwick
