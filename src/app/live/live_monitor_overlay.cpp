/*
 * Draws the live view: black surround, C64 picture, then monitor and keyboard artwork with the key
 * caps on top. When the frame is first shown, the artwork is rendered from SVG into one RGBA
 * composite and uploaded, and the largest centred box found clear in its glass is noted as the
 * hole. Each frame then computes the layout and paints from back to front, since the artwork's rim
 * lies over the picture's edge. Artwork and caps go through the layer cache where it is enabled
 * and works, and are drawn directly otherwise. The caller keeps the overlay between frames.
 */
#include "app/live/live_monitor_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/gl_calls.hpp"
#include "app/live/live_artwork.hpp"
#include "app/live/pictured_keyboard.hpp"
#include "platform/svg_picture.hpp"

namespace varnwick {

namespace {

// Overwrites whole rows of 4-byte pixels without blending or clipping, so the picture must lie
// fully within the canvas. On a canvas 100 wide, x 3 and y 2 start at byte (2 * 100 + 3) * 4 =
// 812.
void copy_into(std::vector<std::uint8_t>& canvas, int canvas_width, const SvgPicture& picture, int x, int y) {
    const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
    for (unsigned line = 0; line < picture.height; ++line) {
        std::memcpy(&canvas[(static_cast<std::size_t>(y + static_cast<int>(line)) * static_cast<std::size_t>(canvas_width) +
                             static_cast<std::size_t>(x)) *
                            4],
                    &picture.rgba[line * row], row);
    }
}

ImVec2 at(float x, float y) { return ImVec2(x, y); }

// Looks at the alpha byte alone. The right and bottom edges are exclusive, and an empty box counts
// as clear.
bool clear_box(const std::vector<std::uint8_t>& composite, int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (composite[(static_cast<std::size_t>(y) * LiveMonitorComposite::width + static_cast<std::size_t>(x)) * 4 +
                          3] != 0)
                return false;
    return true;
}

// The black behind the picture where the picture does not cover it; the
// picture is opaque, so the pixels under it need no fill. Its box is taken
// to whole pixels inward so that no rounding leaves a pixel unpainted.
void fill_around(ImDrawList* list, const LiveBox& area, const std::optional<LiveBox>& picture) {
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    const float right = area.x + area.width;
    const float bottom = area.y + area.height;
    if (!picture) {
        list->AddRectFilled(at(area.x, area.y), at(right, bottom), black);
        return;
    }
    // A picture from x 10.3 to 30.8 counts as 11 to 30, so the partly covered columns 10 and 30
    // get black beneath them. The clamps hold a picture larger than the area to the area.
    const float l = std::clamp(std::ceil(picture->x), area.x, right);
    const float t = std::clamp(std::ceil(picture->y), area.y, bottom);
    const float r = std::clamp(std::floor(picture->x + picture->width), l, right);
    const float b = std::clamp(std::floor(picture->y + picture->height), t, bottom);
    if (t > area.y) list->AddRectFilled(at(area.x, area.y), at(right, t), black);
    if (b < bottom) list->AddRectFilled(at(area.x, b), at(right, bottom), black);
    if (l > area.x) list->AddRectFilled(at(area.x, t), at(l, b), black);
    if (r < right) list->AddRectFilled(at(r, t), at(right, b), black);
}

// The artwork in up to four pieces around its clear glass, each with its
// own part of the texture.
void draw_around_hole(ImDrawList* list, ImTextureID id, const LiveBox& frame, const LiveBox& hole) {
    const float cw = LiveMonitorComposite::width;
    const float ch = LiveMonitorComposite::height;
    // Without a clear box the whole artwork is drawn in one piece.
    if (hole.width <= 0 || hole.height <= 0) {
        list->AddImage(id, at(frame.x, frame.y), at(frame.x + frame.width, frame.y + frame.height));
        return;
    }
    // Takes composite pixels and uses them twice: scaled into the frame for the place on screen,
    // and divided by the composite's size for the texture. Half of `cw` thus lands mid-frame with
    // u = 0.5.
    const auto piece = [&](float x0, float y0, float x1, float y1) {
        if (x1 <= x0 || y1 <= y0) return;
        list->AddImage(id, at(frame.x + frame.width * x0 / cw, frame.y + frame.height * y0 / ch),
                       at(frame.x + frame.width * x1 / cw, frame.y + frame.height * y1 / ch), ImVec2(x0 / cw, y0 / ch),
                       ImVec2(x1 / cw, y1 / ch));
    };
    const float hx1 = hole.x + hole.width;
    const float hy1 = hole.y + hole.height;
    piece(0, 0, cw, hole.y);
    piece(0, hy1, cw, ch);
    piece(0, hole.y, hole.x, hy1);
    piece(hx1, hole.y, cw, hy1);
}

// A box of composite pixels where it lies in the frame on screen.
LiveBox on_screen(const LiveBox& frame, const LiveBox& box) {
    const float cw = LiveMonitorComposite::width;
    const float ch = LiveMonitorComposite::height;
    // The same scaling as for the artwork's pieces, so the hole passed to the cache matches the
    // one they leave. The width is the difference of two scaled edges.
    const float x0 = frame.x + frame.width * box.x / cw;
    const float y0 = frame.y + frame.height * box.y / ch;
    return {x0, y0, frame.x + frame.width * (box.x + box.width) / cw - x0,
            frame.y + frame.height * (box.y + box.height) / ch - y0};
}

}  // namespace

// The overlay owns the uploaded texture, so it has to go while the OpenGL context still exists.
MonitorOverlay::~MonitorOverlay() { gl_texture_delete(texture); }

Result<std::vector<std::uint8_t>, std::string> live_monitor_composite() {
    using C = LiveMonitorComposite;
    auto monitor = render_svg_picture(live_art_monitor(), C::monitor_width, C::monitor_height);
    if (!monitor.ok()) return monitor.error();
    auto keyboard = render_svg_picture(live_art_keyboard_case(), C::keyboard_width, C::keyboard_height);
    if (!keyboard.ok()) return keyboard.error();
    // Starts fully transparent, so what neither picture covers lets the background through.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(C::width) * C::height * 4, 0);
    copy_into(canvas, C::width, monitor.value(), C::monitor_x, C::monitor_y);
    // Copied last, the keyboard replaces the monitor's pixels wherever the two boxes overlap, with
    // its transparent pixels too.
    copy_into(canvas, C::width, keyboard.value(), C::keyboard_x, C::keyboard_y);
    return canvas;
}

LiveBox live_monitor_clear_glass(const std::vector<std::uint8_t>& composite) {
    // clear_box indexes by the fixed composite size, so a buffer of another size yields an empty
    // box here.
    if (composite.size() != static_cast<std::size_t>(LiveMonitorComposite::width) * LiveMonitorComposite::height * 4)
        return {};
    const LiveBox glass = live_composite_screen_area();
    int left = static_cast<int>(glass.x);
    int top = static_cast<int>(glass.y);
    int right = static_cast<int>(glass.x + glass.width);
    int bottom = static_cast<int>(glass.y + glass.height);
    // The glass's corners may be rounded: step in until the box is clear.
    while (left < right && top < bottom && !clear_box(composite, left, top, right, bottom)) {
        // Each step takes one pixel from all four sides, which keeps the box centred on the glass.
        ++left;
        ++top;
        --right;
        --bottom;
    }
    // Texture filtering mixes neighbouring pixels, so the rim can tint the outermost clear ones.
    // The hole stops two pixels short, and those are still drawn. A glass 10 wide that is clear
    // after 3 steps has 4 left, and this margin uses them up: the result is an empty box.
    constexpr int filter_reach = 2;
    left += filter_reach;
    top += filter_reach;
    right -= filter_reach;
    bottom -= filter_reach;
    if (right <= left || bottom <= top) return {};
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
            static_cast<float>(bottom - top)};
}

LiveOverlayLayout live_screen_monitor_overlay(ImDrawList* list, const LiveBox& available,
                                              const std::optional<LivePictureTexture>& texture,
                                              const LivePicture& picture, bool full_screen,
                                              std::optional<MonitorOverlay>& overlay) {
    std::optional<LiveTextureSize> size;
    // A texture without an id counts as no picture, and the layout is worked out without a size.
    if (texture && texture->id != nullptr) size = LiveTextureSize{texture->width, texture->height};
    const LiveOverlayLayout layout = live_overlay_layout(available, size, picture, full_screen);
    std::optional<LiveBox> covered;
    if (layout.picture_shown) covered = layout.picture;
    fill_around(list, available, covered);
    if (layout.frame_shown && !overlay) {
        // Set before the rendering, so that artwork which fails to render is not tried again on
        // each frame. The check for texture 0 below then leaves it out, and the caps are still
        // drawn.
        overlay.emplace();
        if (auto composite = live_monitor_composite(); composite.ok()) {
            overlay->texture = gl_texture_upload(composite.value().data(), LiveMonitorComposite::width,
                                                 LiveMonitorComposite::height);
            overlay->hole = live_monitor_clear_glass(composite.value());
        }
    }
    if (layout.picture_shown) {
        // Reading `*texture` relies on the layout showing a picture only when it was given a size.
        const LiveBox& p = layout.picture;
        live_picture_paint(list, at(p.x, p.y), at(p.x + p.width, p.y + p.height), *texture,
                           live_visible_rect(texture->width, texture->height, picture.hide_border != 0), picture);
    }
    if (!layout.frame_shown || !overlay) return layout;
    // Both layers are callables, so the cache can run them into its own draw list and skip them on
    // frames where its texture still holds.
    const auto artwork = [&](ImDrawList* into) {
        if (overlay->texture == 0) return;
        draw_around_hole(into, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(overlay->texture)),
                         layout.frame, overlay->hole);
    };
    const auto caps = [&](ImDrawList* into) { pictured_keyboard_caps(into, layout.keyboard); };
    std::optional<LiveBox> hole;
    if (overlay->hole.width > 0 && overlay->hole.height > 0) hole = on_screen(layout.frame, overlay->hole);
    // The cache draws nothing when it returns false, so the direct drawing below does not double
    // it. The order is the same either way, with the caps on top of the artwork.
    if (!overlay->cached || !overlay->cache.draw(list, layout.frame, hole, artwork, caps)) {
        artwork(list);
        caps(list);
    }
    return layout;
}

}  // namespace varnwick
