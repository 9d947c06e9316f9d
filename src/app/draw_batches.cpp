#include "app/draw_batches.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace varnwick {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The pixels a scissor of the command's clip would let through, with the
// same truncations, so that what is clipped does not move by a pixel.
std::array<float, 4> window_clip(const ImDrawData& data, const ImVec4& rect, int framebuffer_height, bool& empty) {
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    const ImVec2 min((rect.x - origin.x) * scale.x, (rect.y - origin.y) * scale.y);
    const ImVec2 max((rect.z - origin.x) * scale.x, (rect.w - origin.y) * scale.y);
    empty = max.x <= min.x || max.y <= min.y;
    const int left = static_cast<int>(min.x);
    const int bottom = static_cast<int>(static_cast<float>(framebuffer_height) - max.y);
    const int width = static_cast<int>(max.x - min.x);
    const int height = static_cast<int>(max.y - min.y);
    return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(left + width),
            static_cast<float>(bottom + height)};
}

// A command that names indices or vertices beyond its list's is left out
// whole rather than read past them.
bool indices_fit(const ImDrawList& list, const ImDrawCmd& command) {
    if (std::size_t{command.IdxOffset} + command.ElemCount > static_cast<std::size_t>(list.IdxBuffer.Size)) return false;
    ImDrawIdx highest = 0;
    for (unsigned i = 0; i < command.ElemCount; ++i) {
        highest = std::max(highest, list.IdxBuffer[static_cast<int>(command.IdxOffset + i)]);
    }
    return std::size_t{command.VtxOffset} + highest < static_cast<std::size_t>(list.VtxBuffer.Size);
}

// Only marks its place in the draw list: the renderer reads it.
void dim_marker(const ImDrawList*, const ImDrawCmd*) {}

ImVec4 unpacked(ImU32 colour) {
    return ImVec4(static_cast<float>((colour >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f);
}

// The last dim marker of the frame, which ends the dimming.
const ImDrawCmd* last_dim_marker(const ImDrawData& data) {
    const ImDrawCmd* marker = nullptr;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        for (const ImDrawCmd& command : data.CmdLists[n]->CmdBuffer) {
            if (command.UserCallback == dim_marker) marker = &command;
        }
    }
    return marker;
}

// The dimming layer over a callback's rectangle: a quad of the atlas's white
// pixel in the marker's colour, drawn as it is.
void cover_callback(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& callback, const ImDrawCmd& marker,
                    DrawBatches& out) {
    bool empty = false;
    const std::array<float, 4> clip = window_clip(data, callback.ClipRect, out.framebuffer_height, empty);
    if (empty || list._Data == nullptr) return;
    const auto colour = static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(marker.UserCallbackData));
    const ImVec2 uv = list._Data->TexUvWhitePixel;
    const ImVec4& r = callback.ClipRect;
    const auto first = static_cast<std::uint32_t>(out.vertices.size());
    for (const ImVec2 corner : {ImVec2(r.x, r.y), ImVec2(r.z, r.y), ImVec2(r.z, r.w), ImVec2(r.x, r.w)}) {
        out.vertices.push_back({corner.x, corner.y, uv.x, uv.y, colour, {clip[0], clip[1], clip[2], clip[3]}});
    }
    DrawStep reset;
    reset.kind = DrawStep::Kind::ResetState;
    out.steps.push_back(reset);
    DrawStep quad;
    quad.texture = marker.TextureId;  // the atlas the marker's list drew shapes with
    quad.first = static_cast<std::uint32_t>(out.indices.size());
    quad.count = 6;
    quad.undimmed = true;
    for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) out.indices.push_back(first + i);
    out.steps.push_back(quad);
}

}  // namespace

void add_dim_of_what_lies_below(ImDrawList* list, ImU32 colour) {
    list->AddCallback(dim_marker, reinterpret_cast<void*>(static_cast<std::uintptr_t>(colour)));
}

void make_draw_batches(const ImDrawData& data, DrawBatches& out) {
    out.vertices.clear();
    out.indices.clear();
    out.steps.clear();
    out.dim.reset();
    out.framebuffer_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    out.framebuffer_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    if (out.framebuffer_width <= 0 || out.framebuffer_height <= 0) return;
    const ImDrawCmd* dim_end = last_dim_marker(data);
    if (dim_end != nullptr) out.dim = unpacked(static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(dim_end->UserCallbackData)));
    bool dimming = dim_end != nullptr;
    std::uint32_t command_number = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        const auto list_vertices = static_cast<std::size_t>(list.VtxBuffer.Size);
        out.placed.assign(list_vertices, kNone);
        out.placed_for.assign(list_vertices, kNone);
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list.CmdBuffer[c];
            if (command.UserCallback == dim_marker) {
                if (&command == dim_end) {
                    DrawStep step;
                    step.kind = DrawStep::Kind::DimEnd;
                    out.steps.push_back(step);
                    dimming = false;
                }
                continue;
            }
            if (command.UserCallback != nullptr) {
                DrawStep step;
                step.kind = command.UserCallback == ImDrawCallback_ResetRenderState ? DrawStep::Kind::ResetState
                                                                                    : DrawStep::Kind::Callback;
                step.list = &list;
                step.command = &command;
                out.steps.push_back(step);
                if (dimming && step.kind == DrawStep::Kind::Callback) cover_callback(data, list, command, *dim_end, out);
                continue;
            }
            bool empty = false;
            const std::array<float, 4> clip = window_clip(data, command.ClipRect, out.framebuffer_height, empty);
            if (empty || command.ElemCount == 0 || !indices_fit(list, command)) continue;
            ++command_number;
            const auto first = static_cast<std::uint32_t>(out.indices.size());
            for (unsigned i = 0; i < command.ElemCount; ++i) {
                const std::size_t at = command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
                // A vertex another command placed first gets a copy with this
                // command's clip.
                if (out.placed_for[at] != command_number) {
                    const ImDrawVert& source = list.VtxBuffer[static_cast<int>(at)];
                    out.placed[at] = static_cast<std::uint32_t>(out.vertices.size());
                    out.placed_for[at] = command_number;
                    out.vertices.push_back({source.pos.x, source.pos.y, source.uv.x, source.uv.y, source.col,
                                            {clip[0], clip[1], clip[2], clip[3]}});
                }
                out.indices.push_back(out.placed[at]);
            }
            const auto count = static_cast<std::uint32_t>(out.indices.size()) - first;
            DrawStep* last = out.steps.empty() ? nullptr : &out.steps.back();
            if (last != nullptr && last->kind == DrawStep::Kind::Triangles && !last->undimmed &&
                last->texture == command.TextureId && last->first + last->count == first) {
                last->count += count;
            } else {
                DrawStep step;
                step.texture = command.TextureId;
                step.first = first;
                step.count = count;
                out.steps.push_back(step);
            }
        }
    }
}

}  // namespace varnwick
