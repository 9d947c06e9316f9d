/*
 * Turns the toolkit's draw lists into one vertex array, one index array and an ordered list of
 * steps. make_draw_batches first runs find_hidden, which walks the shapes from last to first and
 * gives triangles a fate: drawn, hidden or cut into pieces. It then walks the commands in drawing
 * order and copies what is left. Every vertex carries its command's clip, so neighbouring commands
 * with one texture can share a step. Both passes number triangles by index position divided by
 * three, which needs commands to start at a multiple of three. Callbacks and the end of the
 * dimming become steps of their own.
 */
#include "app/draw_batches.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>
#include <cstdint>
#include <limits>

namespace varnwick {
namespace {

// Stands for "not placed yet" in the vertex tables. Command numbers count from 1, so they do not
// run into it.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The pixels a scissor of the command's clip would let through, with the
// same truncations, so that what is clipped does not move by a pixel.
std::array<float, 4> window_clip(const ImDrawData& data, const ImVec4& rect, int framebuffer_height, bool& empty) {
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    const ImVec2 min((rect.x - origin.x) * scale.x, (rect.y - origin.y) * scale.y);
    const ImVec2 max((rect.z - origin.x) * scale.x, (rect.w - origin.y) * scale.y);
    // An empty clip is reported through `empty`, while the array is filled all the same; callers
    // have to look at the flag first.
    empty = max.x <= min.x || max.y <= min.y;
    const int left = static_cast<int>(min.x);
    // The toolkit counts rows from the top, the window from the bottom: with a height of 600, a
    // clip from y 100 to 150 becomes rows 450 to 500.
    const int bottom = static_cast<int>(static_cast<float>(framebuffer_height) - max.y);
    // The width is truncated by itself, not derived from a truncated right edge: 10.6 to 20.4
    // gives left 10 and width 9, so the right edge is 19 and not 20.
    const int width = static_cast<int>(max.x - min.x);
    const int height = static_cast<int>(max.y - min.y);
    return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(left + width),
            static_cast<float>(bottom + height)};
}

// A command that names indices or vertices beyond its list's is left out
// whole rather than read past them.
bool indices_fit(const ImDrawList& list, const ImDrawCmd& command) {
    // Widened before the addition, so that on a 64-bit system two large 32-bit values cannot wrap
    // round to a small sum.
    if (std::size_t{command.IdxOffset} + command.ElemCount > static_cast<std::size_t>(list.IdxBuffer.Size)) return false;
    ImDrawIdx highest = 0;
    for (unsigned i = 0; i < command.ElemCount; ++i) {
        highest = std::max(highest, list.IdxBuffer[static_cast<int>(command.IdxOffset + i)]);
    }
    // Checking the highest index is enough, since the others lie below it.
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
            // The callback's address serves as the tag that tells a marker from a real callback.
            // The pointer kept here leads into the draw list, and make_draw_batches later compares
            // it by address.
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
    // The white pixel's coordinates come from the list's shared data; without them no quad can be
    // made.
    if (empty || list._Data == nullptr) return;
    const auto colour = static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(marker.UserCallbackData));
    const ImVec2 uv = list._Data->TexUvWhitePixel;
    const ImVec4& r = callback.ClipRect;
    // Taken before the corners are added, as the indices below count from it: with 40 vertices
    // present they become 40, 41, 42, 40, 42, 43.
    const auto first = static_cast<std::uint32_t>(out.vertices.size());
    for (const ImVec2 corner : {ImVec2(r.x, r.y), ImVec2(r.z, r.y), ImVec2(r.z, r.w), ImVec2(r.x, r.w)}) {
        out.vertices.push_back({corner.x, corner.y, uv.x, uv.y, colour, {clip[0], clip[1], clip[2], clip[3]}});
    }
    // The callback may have left the render state changed, so it is reset before the quad is
    // drawn.
    DrawStep reset;
    reset.kind = DrawStep::Kind::ResetState;
    out.steps.push_back(reset);
    DrawStep quad;
    quad.texture = marker.TextureId;  // the atlas the marker's list drew shapes with
    quad.first = static_cast<std::uint32_t>(out.indices.size());
    quad.count = 6;
    // Keeps the layer from being dimmed itself, and keeps later triangles from joining this step.
    quad.undimmed = true;
    for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) out.indices.push_back(first + i);
    out.steps.push_back(quad);
}


// Pixels by their centres, in window rows from the bottom, both ends
// included.
struct Pixels {
    // The defaults put right and top below left and bottom, so a fresh value is empty.
    int left = 0, bottom = 0, right = -1, top = -1;
    bool empty() const { return right < left || top < bottom; }
    bool within(const Pixels& o) const {
        return left >= o.left && right <= o.right && bottom >= o.bottom && top <= o.top;
    }
    bool meets(const Pixels& o) const {
        return left <= o.right && o.left <= right && bottom <= o.top && o.bottom <= top;
    }
    // A clip's right and top edges are exclusive, while these bounds are inclusive, hence the
    // minus one: a clip from 10 to 19 leaves the pixels 10 to 18.
    Pixels cut(const std::array<float, 4>& clip) const {
        return {std::max(left, static_cast<int>(clip[0])), std::max(bottom, static_cast<int>(clip[1])),
                std::min(right, static_cast<int>(clip[2]) - 1), std::min(top, static_cast<int>(clip[3]) - 1)};
    }
};

// Occluders fewer and smaller than these are not worth their checks.
constexpr std::size_t kMostOccluders = 24;
constexpr int kLeastOccluderPixels = 4096;
// The least area, in pixels, a shape must reach before it is cut; a smaller one that is partly
// covered is drawn whole.
constexpr int kLeastSplitPixels = 8192;
constexpr std::size_t kMostPieces = 12;
// From kFirstSplit on, a fate is a place in `splits` plus that offset: fate 5 means split 3.
constexpr std::uint32_t kDrawn = 0;
constexpr std::uint32_t kHidden = 1;
constexpr std::uint32_t kFirstSplit = 2;

// Maps toolkit positions to window pixels with rows from the bottom, and back again. The way back
// divides by the scale, which is not zero here: find_hidden runs after make_draw_batches has
// turned away an empty framebuffer.
struct Frame {
    ImVec2 origin, scale;
    float height = 0;
    float x(float v) const { return (v - origin.x) * scale.x; }
    float y(float v) const { return height - (v - origin.y) * scale.y; }
    float back_x(float v) const { return v / scale.x + origin.x; }
    float back_y(float v) const { return (height - v) / scale.y + origin.y; }
};

// Every pixel a triangle with these corners may cover.
Pixels touched(const Frame& f, std::initializer_list<const ImDrawVert*> corners) {
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (const ImDrawVert* v : corners) {
        x0 = std::min(x0, f.x(v->pos.x));
        x1 = std::max(x1, f.x(v->pos.x));
        y0 = std::min(y0, f.y(v->pos.y));
        y1 = std::max(y1, f.y(v->pos.y));
    }
    // Clamped before the cast, because converting a float outside the range of int is undefined.
    const auto whole = [](float v) { return static_cast<int>(std::clamp(v, -1e8f, 1e8f)); };
    // Pixel i has its centre at i + 0.5, and a centre exactly on the edge counts as touched: 10.5
    // to 20.5 gives the pixels 10 to 20. This errs on the large side, so a triangle is not called
    // hidden too early.
    return {whole(std::ceil(x0 - 0.5f)), whole(std::ceil(y0 - 0.5f)), whole(std::floor(x1 - 0.5f)),
            whole(std::floor(y1 - 0.5f))};
}

// A rectangle of one opaque colour made of the two triangles at `at`, as
// the toolkit draws a filled rectangle without rounding: its corners in
// window pixels (x0, y0, x1, y1; rows from the bottom).
std::optional<ImVec4> solid_rectangle(const Frame& f, const ImDrawList& list, const ImDrawCmd& command, int at,
                                      ImVec2 white) {
    // Expects six indices in the order 0, 1, 2, 0, 2, 3, and `at + 5` must still lie within the
    // command. The test below looks for the two shared corners; index 5 is then the fourth.
    const auto index = [&](int i) { return command.VtxOffset + list.IdxBuffer[at + i]; };
    if (index(0) != index(3) || index(2) != index(4)) return std::nullopt;
    const ImDrawVert* c[4] = {&list.VtxBuffer[static_cast<int>(index(0))], &list.VtxBuffer[static_cast<int>(index(1))],
                              &list.VtxBuffer[static_cast<int>(index(2))], &list.VtxBuffer[static_cast<int>(index(5))]};
    for (const ImDrawVert* v : c) {
        if (v->uv.x != white.x || v->uv.y != white.y || v->col != c[0]->col) return std::nullopt;
    }
    // One translucent rectangle would let what lies below show through, so full alpha is required.
    if (((c[0]->col >> IM_COL32_A_SHIFT) & 0xFF) != 0xFF) return std::nullopt;
    // Corners 0 and 2 opposite, 1 and 3 the other two, all on a grid.
    const ImVec2 a = c[0]->pos, b = c[1]->pos, d = c[2]->pos, e = c[3]->pos;
    if (a.x == d.x || a.y == d.y) return std::nullopt;
    // The corners may run round the rectangle in either direction. Exact comparison is meant: a
    // slanted or slightly skewed quad must not pass as a rectangle.
    const bool one_way = b.x == d.x && b.y == a.y && e.x == a.x && e.y == d.y;
    const bool other_way = b.x == a.x && b.y == d.y && e.x == d.x && e.y == a.y;
    if (!one_way && !other_way) return std::nullopt;
    // The flip of the rows swaps which corner is lower, so the minimum and maximum are taken after
    // the conversion.
    return ImVec4(std::min(f.x(a.x), f.x(d.x)), std::min(f.y(a.y), f.y(d.y)), std::max(f.x(a.x), f.x(d.x)),
                  std::max(f.y(a.y), f.y(d.y)));
}

// The pixels a rectangle surely covers: those with their centres inside.
Pixels covered(const ImVec4& r) {
    // Leaves out centres that lie on the edge, the opposite of touched(): 10.5 to 20.5 gives the
    // pixels 11 to 19. An occluder must not claim a pixel that may stay unpainted.
    return {static_cast<int>(std::floor(r.x - 0.5f)) + 1, static_cast<int>(std::floor(r.y - 0.5f)) + 1,
            static_cast<int>(std::ceil(r.z - 0.5f)) - 1, static_cast<int>(std::ceil(r.w - 0.5f)) - 1};
}

using Polygon = std::vector<ImVec2>;

// The part of convex polygon `p` on one side of a vertical (x = at) or
// horizontal (y = at) line: below it when `below`, else above.
Polygon clip_to(const Polygon& p, bool vertical, float at, bool below) {
    Polygon out;
    const auto value = [&](const ImVec2& v) { return vertical ? v.x : v.y; };
    // Both sides include the line itself, so a corner on it belongs to the part below and to the
    // part above.
    const auto inside = [&](const ImVec2& v) { return below ? value(v) <= at : value(v) >= at; };
    for (std::size_t i = 0; i < p.size(); ++i) {
        const ImVec2& a = p[i];
        const ImVec2& b = p[(i + 1) % p.size()];
        if (inside(a)) out.push_back(a);
        if (inside(a) != inside(b)) {
            // The ends lie on different sides here, so their values differ and the division is
            // never by zero. From 10 to 20 with the line at 14, k is 0.4.
            const float k = (at - value(a)) / (value(b) - value(a));
            // The coordinate across the line is then set to `at` exactly, so rounding cannot open
            // a gap between two neighbouring parts.
            ImVec2 cut(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k);
            (vertical ? cut.x : cut.y) = at;
            out.push_back(cut);
        }
    }
    return out.size() >= 3 ? out : Polygon{};
}

// What is left of convex polygon `p` (window pixels) outside the pixels `o`,
// in convex parts whose cuts lie on whole pixels, so that each pixel centre
// stays in one part.
void subtract(const Polygon& p, const Pixels& o, std::vector<Polygon>& out) {
    const float left = static_cast<float>(o.left), right = static_cast<float>(o.right + 1);
    const float bottom = static_cast<float>(o.bottom), top = static_cast<float>(o.top + 1);
    const auto add = [&](Polygon part) {
        if (!part.empty()) out.push_back(std::move(part));
    };
    // The strips left and right of the hole keep their full height; only the middle is then cut
    // below and above it. In this way the parts do not overlap, which would paint translucent
    // colours twice.
    add(clip_to(p, true, left, true));
    add(clip_to(p, true, right, false));
    const Polygon middle = clip_to(clip_to(p, true, left, false), true, right, true);
    if (middle.empty()) return;
    add(clip_to(middle, false, bottom, true));
    add(clip_to(middle, false, top, false));
}

// Three corners of one colour on the atlas's white pixel: the triangle can
// be cut into parts that look as it does.
bool one_colour(const ImDrawVert* a, const ImDrawVert* b, const ImDrawVert* c, ImVec2 white) {
    for (const ImDrawVert* v : {a, b, c}) {
        if (v->uv.x != white.x || v->uv.y != white.y || v->col != a->col) return false;
    }
    return true;
}

// From the last shape to the first: which triangles lie wholly under an
// opaque solid rectangle drawn after them, and which large shapes of one
// colour are partly so (they are drawn in the parts left).
void find_hidden(const ImDrawData& data, DrawBatches& out) {
    const Frame f{data.DisplayPos, data.FramebufferScale, static_cast<float>(out.framebuffer_height)};
    out.fates.resize(static_cast<std::size_t>(data.CmdListsCount));
    out.pieces.clear();
    out.splits.clear();
    // As the walk goes backwards, the rectangles gathered here are all drawn after the shape being
    // looked at.
    std::vector<Pixels> occluders;
    std::vector<Polygon> parts, next;
    for (int n = data.CmdListsCount - 1; n >= 0; --n) {
        const ImDrawList& list = *data.CmdLists[n];
        std::vector<std::uint32_t>& fate = out.fates[static_cast<std::size_t>(n)];
        // Everything starts as drawn, so triangles of commands skipped below keep that fate. The
        // extra entry keeps the table from being empty.
        fate.assign(static_cast<std::size_t>(list.IdxBuffer.Size / 3 + 1), kDrawn);
        const ImDrawListSharedData* shared = list._Data;
        const ImFont* font = shared != nullptr ? shared->Font : nullptr;
        const ImFontAtlas* atlas = font != nullptr ? font->ContainerAtlas : nullptr;
        for (int c = list.CmdBuffer.Size - 1; c >= 0; --c) {
            const ImDrawCmd& command = list.CmdBuffer[c];
            if (command.UserCallback != nullptr || command.ElemCount < 3 || !indices_fit(list, command)) continue;
            bool empty = false;
            const std::array<float, 4> clip = window_clip(data, command.ClipRect, out.framebuffer_height, empty);
            if (empty) continue;
            // The white pixel means a plain colour only in the font atlas, so commands with
            // another texture yield neither rectangles nor pieces.
            const bool shapes = atlas != nullptr && command.TextureId == atlas->TexID;
            const int first = static_cast<int>(command.IdxOffset);
            // Begins at the last triangle of the command, in step with the walk from last to
            // first.
            int t = first + static_cast<int>(command.ElemCount) - 3;
            while (t >= first) {
                const auto vertex = [&](int i) {
                    return &list.VtxBuffer[static_cast<int>(command.VtxOffset + list.IdxBuffer[i])];
                };
                std::optional<ImVec4> solid;
                // A rectangle is two triangles, so the one before is taken along, provided it
                // still belongs to this command.
                if (shapes && t - 3 >= first) solid = solid_rectangle(f, list, command, t - 3, shared->TexUvWhitePixel);
                const int start = solid ? t - 3 : t;
                // For a rectangle these are the corners 0, 1, 2 and 5 of its six indices. The clip
                // is applied first, so a large shape with a small visible part is judged by that
                // part.
                const Pixels reach =
                    (solid ? touched(f, {vertex(t - 3), vertex(t - 2), vertex(t - 1), vertex(t + 2)})
                           : touched(f, {vertex(t), vertex(t + 1), vertex(t + 2)}))
                        .cut(clip);
                const auto triangle = static_cast<std::size_t>(start / 3);
                // One occluder must cover the reach alone; several that cover it together are
                // dealt with by the cutting below.
                const bool hidden = !reach.empty() && std::any_of(occluders.begin(), occluders.end(),
                                                                  [&](const Pixels& o) { return reach.within(o); });
                const Pixels drawn = solid ? covered(*solid).cut(clip) : Pixels{};
                const bool flat = solid || (shapes && one_colour(vertex(t), vertex(t + 1), vertex(t + 2),
                                                                 shared->TexUvWhitePixel));
                // The cast makes the product 64 bits wide, as the two sides multiplied as int
                // could overflow.
                const long long reach_area =
                    reach.empty() ? 0 : static_cast<long long>(reach.right - reach.left + 1) * (reach.top - reach.bottom + 1);
                if (hidden) {
                    fate[triangle] = kHidden;
                    if (solid) fate[triangle + 1] = kHidden;
                } else if (flat && reach_area >= kLeastSplitPixels &&
                           std::any_of(occluders.begin(), occluders.end(), [&](const Pixels& o) { return reach.meets(o); })) {
                    // Drawn only where it does not lie under another.
                    if (solid) {
                        parts.assign(1, Polygon{{solid->x, solid->y}, {solid->z, solid->y}, {solid->z, solid->w},
                                                {solid->x, solid->w}});
                    } else {
                        parts.assign(1, Polygon{});
                        for (int i = 0; i < 3; ++i) parts[0].emplace_back(f.x(vertex(t + i)->pos.x), f.y(vertex(t + i)->pos.y));
                    }
                    // Cuts away one occluder after another, each time from the parts the last one
                    // left. The shape itself joins the occluders further down, after this, or it
                    // would cut itself away.
                    for (const Pixels& o : occluders) {
                        if (!reach.meets(o)) continue;
                        next.clear();
                        for (const Polygon& part : parts) subtract(part, o, next);
                        parts.swap(next);
                        // Too many pieces cost more than they save; the fate then stays as it was
                        // and the shape is drawn whole.
                        if (parts.size() > kMostPieces) break;
                    }
                    if (parts.size() <= kMostPieces) {
                        const auto from = static_cast<std::uint32_t>(out.pieces.size());
                        for (const Polygon& part : parts) {
                            // A fan from the first corner turns a convex part of n corners into n
                            // - 2 triangles: five corners give three triangles, nine points.
                            for (std::size_t k = 1; k + 1 < part.size(); ++k) {
                                for (const ImVec2& v : {part[0], part[k], part[k + 1]})
                                    out.pieces.emplace_back(f.back_x(v.x), f.back_y(v.y));
                            }
                        }
                        // When occluders together cover the shape, no parts are left and the split
                        // has a count of 0, which draws nothing.
                        out.splits.emplace_back(from, static_cast<std::uint32_t>(out.pieces.size()) - from);
                        fate[triangle] = kFirstSplit + static_cast<std::uint32_t>(out.splits.size() - 1);
                        // The pieces of the whole rectangle hang on its first triangle, so the
                        // second must not be drawn as well.
                        if (solid) fate[triangle + 1] = kHidden;
                    }
                }
                // A solid rectangle hides what lies under itself.
                if (!hidden && solid && !drawn.empty()) {
                    const long long area = static_cast<long long>(drawn.right - drawn.left + 1) * (drawn.top - drawn.bottom + 1);
                    // Uses the pixels surely covered after clipping, not the reach. Once the list
                    // is full, rectangles further down are no longer added, though they can still
                    // be hidden or cut.
                    if (area >= kLeastOccluderPixels && occluders.size() < kMostOccluders) occluders.push_back(drawn);
                }
                // Steps back past one triangle or, after a rectangle, past both.
                t = start - 3;
            }
        }
    }
}

}  // namespace

// Adds no shape of its own. The colour travels inside the user data pointer, so there is no memory
// to own or free, and the pointer must not be followed.
void add_dim_of_what_lies_below(ImDrawList* list, ImU32 colour) {
    list->AddCallback(dim_marker, reinterpret_cast<void*>(static_cast<std::uintptr_t>(colour)));
}

// Whether every triangle of the command reads the grid's texels one to one
// on pixel centres: its texture coordinates follow its corners by a shift of
// whole pixels, or stay on one texel's centre.
bool lays_texels_on_pixels(const ImDrawData& data, const ImDrawList& list, const ImDrawCmd& command,
                           const TexelGrid& grid) {
    if (command.TextureId != grid.texture || grid.width <= 0 || grid.height <= 0) return false;
    // At another framebuffer scale a texel no longer falls on exactly one pixel.
    if (data.FramebufferScale.x != 1.0f || data.FramebufferScale.y != 1.0f) return false;
    constexpr float kSlack = 1.0f / 256;
    const auto whole = [](float v) { return std::fabs(v - std::round(v)) < kSlack; };
    const float w = static_cast<float>(grid.width), h = static_cast<float>(grid.height);
    for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
        const ImDrawVert* corner[3];
        for (unsigned k = 0; k < 3; ++k) {
            corner[k] = &list.VtxBuffer[static_cast<int>(command.VtxOffset +
                                                         list.IdxBuffer[static_cast<int>(command.IdxOffset + i + k)])];
        }
        const ImDrawVert& a = *corner[0];
        // A triangle whose corners share one texture coordinate reads a single texel, so its
        // position does not matter, only that the coordinate is that texel's centre: with a width
        // of 512, 2.5/512 gives 2.5 - 0.5 = 2, a whole number.
        if (a.uv.x == corner[1]->uv.x && a.uv.x == corner[2]->uv.x && a.uv.y == corner[1]->uv.y &&
            a.uv.y == corner[2]->uv.y) {
            if (!whole(a.uv.x * w - 0.5f) || !whole(a.uv.y * h - 0.5f)) return false;
            continue;
        }
        // The distance from texel to pixel: texel 40 shown at pixel 100 gives 60, which passes;
        // 60.5 would read between two texels and fails.
        const float shift_x = a.pos.x - data.DisplayPos.x - a.uv.x * w;
        const float shift_y = a.pos.y - data.DisplayPos.y - a.uv.y * h;
        if (!whole(shift_x) || !whole(shift_y)) return false;
        // The other two corners must have the same shift, otherwise the picture is stretched or
        // mirrored.
        for (unsigned k = 1; k < 3; ++k) {
            const ImDrawVert& v = *corner[k];
            if (std::fabs(v.pos.x - data.DisplayPos.x - v.uv.x * w - shift_x) >= kSlack ||
                std::fabs(v.pos.y - data.DisplayPos.y - v.uv.y * h - shift_y) >= kSlack) {
                return false;
            }
        }
    }
    return true;
}

void make_draw_batches(const ImDrawData& data, DrawBatches& out, const TexelGrid& grid) {
    out.vertices.clear();
    out.indices.clear();
    out.steps.clear();
    out.dim.reset();
    out.framebuffer_width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    out.framebuffer_height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    // With no pixels to draw on the result stays empty, with no steps and no dimming.
    if (out.framebuffer_width <= 0 || out.framebuffer_height <= 0) return;
    // Needs framebuffer_height to be set already, and its fates must be ready before any index is
    // copied.
    find_hidden(data, out);
    const ImDrawCmd* dim_end = last_dim_marker(data);
    if (dim_end != nullptr) out.dim = unpacked(static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(dim_end->UserCallbackData)));
    // Dimming is on from the first command when there is a marker at all, and goes off where the
    // last one stands.
    bool dimming = dim_end != nullptr;
    std::uint32_t command_number = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        const auto list_vertices = static_cast<std::size_t>(list.VtxBuffer.Size);
        // For each vertex of the list: its place in the output, and the command that placed it.
        // Both start over with every list, as the numbers count within one list.
        out.placed.assign(list_vertices, kNone);
        out.placed_for.assign(list_vertices, kNone);
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list.CmdBuffer[c];
            if (command.UserCallback == dim_marker) {
                // Earlier markers are passed over without a step, so the frame has at most one end
                // of dimming.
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
                // The step points into the draw data, which therefore has to outlive the use of
                // the steps.
                step.list = &list;
                step.command = &command;
                out.steps.push_back(step);
                if (dimming && step.kind == DrawStep::Kind::Callback) cover_callback(data, list, command, *dim_end, out);
                continue;
            }
            bool empty = false;
            const std::array<float, 4> clip = window_clip(data, command.ClipRect, out.framebuffer_height, empty);
            // The same tests as in find_hidden. They also guard the reads below and those in
            // lays_texels_on_pixels, which does not check its indices.
            if (empty || command.ElemCount == 0 || !indices_fit(list, command)) continue;
            ++command_number;
            const auto first = static_cast<std::uint32_t>(out.indices.size());
            const std::vector<std::uint32_t>& fate = out.fates[static_cast<std::size_t>(n)];
            for (unsigned i = 0; i < command.ElemCount; ++i) {
                const unsigned at_index = command.IdxOffset + i;
                const std::uint32_t what = fate[at_index / 3];
                if (what == kHidden) continue;
                if (what >= kFirstSplit) {
                    // The pieces go out once, at the first of the triangle's three indices; the
                    // other two add nothing.
                    if (at_index % 3 == 0) {
                        // Any corner would serve as the source, since a shape that was cut has one
                        // colour and one texture coordinate.
                        const ImDrawVert& source = list.VtxBuffer[static_cast<int>(command.VtxOffset + list.IdxBuffer[static_cast<int>(at_index)])];
                        const auto [from, corners] = out.splits[what - kFirstSplit];
                        for (std::uint32_t p = from; p < from + corners; ++p) {
                            out.indices.push_back(static_cast<std::uint32_t>(out.vertices.size()));
                            out.vertices.push_back({out.pieces[p].x, out.pieces[p].y, source.uv.x, source.uv.y,
                                                    source.col, {clip[0], clip[1], clip[2], clip[3]}});
                        }
                    }
                    continue;
                }
                const std::size_t at = command.VtxOffset + list.IdxBuffer[static_cast<int>(at_index)];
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
            // A command whose triangles are all hidden leaves no step, so it does not keep its
            // neighbours from joining.
            if (count == 0) continue;
            const bool nearest = lays_texels_on_pixels(data, list, command, grid);
            DrawStep* last = out.steps.empty() ? nullptr : &out.steps.back();
            // Steps join only when nothing stands between them: a callback, a reset or the end of
            // dimming is then the last step and starts a new one. Clips may differ, as they sit in
            // the vertices. A step of 6 indices followed by a matching command of 30 becomes one
            // of 36.
            if (last != nullptr && last->kind == DrawStep::Kind::Triangles && !last->undimmed &&
                last->texture == command.TextureId && last->nearest == nearest && last->first + last->count == first) {
                last->count += count;
            } else {
                DrawStep step;
                step.texture = command.TextureId;
                step.first = first;
                step.count = count;
                step.nearest = nearest;
                out.steps.push_back(step);
            }
        }
    }
}

}  // namespace varnwick
