#pragma once
// The toolkit's draw lists turned into a few draw calls. The toolkit gives
// each widget's clipping as a rectangle per command, which a renderer would
// set as a scissor before each command; a software OpenGL stores a whole
// state block (tens of kilobytes) for every such change, some 280 of them a
// frame here. Instead each vertex carries its command's clip rectangle and
// the vertex shader clips against it, so commands that sample the same
// texture run as one draw, and only a new texture or a callback ends one.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace varnwick {

struct ClippedVertex {
    float x, y;       // as the toolkit placed it
    float u, v;
    std::uint32_t color;  // the toolkit's packed RGBA
    // The command's clip in window pixels with the origin at the bottom left
    // (left, bottom, right, top), whole pixels exactly as a scissor of the
    // same command would cover.
    float clip[4];
};

struct DrawStep {
    // DimEnd: what follows is drawn as it is (see `add_dim_of_what_lies_below`).
    enum class Kind : std::uint8_t { Triangles, Callback, ResetState, DimEnd };
    Kind kind = Kind::Triangles;
    bool undimmed = false;              // Triangles: drawn as they are even while dimming
    ImTextureID texture = nullptr;      // Triangles
    std::uint32_t first = 0;            // Triangles: the first index and how many
    std::uint32_t count = 0;
    bool nearest = false;               // Triangles: each texel lies on a pixel centre (see `TexelGrid`)
    const ImDrawList* list = nullptr;   // Callback
    const ImDrawCmd* command = nullptr;  // Callback
};

struct DrawBatches {
    // The colour (its alpha the strength) everything before the DimEnd step
    // is mixed with, when the frame dims what lies below a dialog.
    std::optional<ImVec4> dim;
    std::vector<ClippedVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DrawStep> steps;
    int framebuffer_width = 0;
    int framebuffer_height = 0;
    // Working rows kept between frames: where a list's vertex went, and for
    // which command.
    std::vector<std::uint32_t> placed;
    std::vector<std::uint32_t> placed_for;
    // What becomes of each triangle of each list (see `make_draw_batches`),
    // and the parts of solid shapes that stay in sight: triangles' corners,
    // and for each split shape its first corner and how many.
    std::vector<std::vector<std::uint32_t>> fates;
    std::vector<ImVec2> pieces;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> splits;
};

// A texture whose texels a command may lay one to one on pixel centres: the
// font atlas, whose glyphs the toolkit places on whole pixels and whose
// solid shapes all read one texel's centre. There, reading the nearest texel
// gives the very pixels interpolation gives, and a software renderer spends
// far less on each pixel (a fifth of a frame).
struct TexelGrid {
    ImTextureID texture = nullptr;
    int width = 0;
    int height = 0;
};

// Refills `out` from a frame's draw data. Commands whose clip is empty are
// left out, as a scissor of no area would draw nothing. A software renderer
// pays for every pixel of every shape, so what an opaque solid rectangle
// drawn later (a window's or a pane's background) hides is left out too:
// shapes wholly under it, and the hidden part of a large shape of one
// opaque colour. Draws of the `grid` texture in which every triangle lays
// its texels one to one on pixel centres (or reads one texel's centre) are
// marked `nearest`; a command with a glyph scaled or off the pixel grid
// keeps interpolation.
void make_draw_batches(const ImDrawData& data, DrawBatches& out, const TexelGrid& grid = {});

// Dims everything drawn before this point of the frame by `colour` (its alpha
// the strength), as a translucent layer over the whole window would, without
// drawing the window's every pixel once more: the renderer mixes the colour
// into what it draws up to here (a software renderer spent a third of a
// frame on that layer). What a callback drew meanwhile is covered by the
// layer over its own rectangle alone.
void add_dim_of_what_lies_below(ImDrawList* list, ImU32 colour);

}  // namespace varnwick
