/*
 * Keeps two drawn layers in an OpenGL texture, so that later frames draw a few textured rectangles
 * in their place. A draw call compares the box and font state with those of the last drawing,
 * rebuilds the texture through the window's renderer if they differ or awaited glyphs may have
 * come, and then lays it out around the hole. Texture and framebuffer bindings changed while
 * building are put back, because this happens in the middle of the interface's own work. The
 * OpenGL context must be current for drawing and for destruction.
 */
#include "app/live/live_layer_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/fonts.hpp"
#include "app/gl_entry_points.hpp"
#include "app/ui_renderer.hpp"

namespace varnwick {

namespace {

ImTextureID id_of(unsigned texture) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)); }

}  // namespace

LiveLayerCache::~LiveLayerCache() {
    const GlEntryPoints* gl = gl_entry_points();
    // Without entry points there is nothing to delete with, and the names are simply dropped.
    if (gl == nullptr) return;
    if (framebuffer_ != 0) gl->delete_framebuffers(1, &framebuffer_);
    if (texture_ != 0) gl->delete_textures(1, &texture_);
}

bool LiveLayerCache::make_target(int width, int height) {
    // The same size keeps the storage; its old contents do not matter, since redraw clears them.
    if (texture_ != 0 && width == width_ && height == height_) return true;
    const GlEntryPoints* gl = gl_entry_points();
    if (gl == nullptr) return false;
    if (framebuffer_ == 0) gl->gen_framebuffers(1, &framebuffer_);
    if (texture_ == 0) gl->gen_textures(1, &texture_);
    GLint previous_texture = 0;
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    gl->bind_texture(GL_TEXTURE_2D, texture_);
    // Drawn texel for pixel: the nearest texel is the one, and cheapest.
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Allocates storage without contents; the first layer's clear fills it.
    gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    GLint previous_framebuffer = 0;
    gl->get_integerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
    gl->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = gl->check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl->bind_framebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
    // A size of 0 marks an unusable target, so that the next call builds it again instead of
    // returning early above.
    width_ = complete ? width : 0;
    height_ = complete ? height : 0;
    return complete;
}

// The layers drawn by the window's own renderer, as its frame would draw
// them, with the texture's pixel (0, 0) at the display's (left, top).
void LiveLayerCache::redraw(int left, int top, const std::function<void(ImDrawList*)>& base,
                            const std::function<void(ImDrawList*)>& over) {
    // Not checked here: draw has already found the entry points and make_target has succeeded.
    const GlEntryPoints& gl = *gl_entry_points();
    GLint previous_framebuffer = 0;
    gl.get_integerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    const ImVec2 min(static_cast<float>(left), static_cast<float>(top));
    const ImVec2 max(min.x + static_cast<float>(width_), min.y + static_cast<float>(height_));
    const auto layer = [&](const std::function<void(ImDrawList*)>& fill, const ImVec4* clear, bool blend) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRect(min, max);
        fill(&list);
        ui_renderer_draw_list(list, min, ImVec2(max.x - min.x, max.y - min.y), ImVec2(1, 1), clear, blend);
    };
    const ImVec4 nothing(0, 0, 0, 0);
    // Cleared to transparent and drawn without blending, `base` keeps its own alpha in the
    // texture. Blended here, its half-clear pixels would have their alpha applied twice, once now
    // and once on screen.
    layer(base, &nothing, false);
    // No clear this time, or `base` would be lost.
    layer(over, nullptr, true);
    gl.bind_framebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
    ++redraws_;
}

bool LiveLayerCache::draw(ImDrawList* list, const LiveBox& box, const std::optional<LiveBox>& hole,
                          const std::function<void(ImDrawList*)>& base, const std::function<void(ImDrawList*)>& over) {
    const ImGuiIO& io = ImGui::GetIO();
    if (gl_entry_points() == nullptr || io.DisplayFramebufferScale.x != 1 || io.DisplayFramebufferScale.y != 1)
        return false;
    // Rounded outward so that partly covered pixels are kept: x 10.4 with width 20.2 gives 10 to
    // 31, a texture 21 wide.
    const int left = static_cast<int>(std::floor(box.x));
    const int top = static_cast<int>(std::floor(box.y));
    const int right = static_cast<int>(std::ceil(box.x + box.width));
    const int bottom = static_cast<int>(std::ceil(box.y + box.height));
    // An empty box counts as drawn, so the caller does not fall back to drawing the layers itself.
    if (right <= left || bottom <= top) return true;
    const Key key{box, io.Fonts->TexID, font_atlas_builds(io.Fonts)};
    // Read before the redraw, so that glyphs added while it runs already count as growth past this
    // value.
    const std::size_t growths = font_atlas_growths(io.Fonts);
    if (!drawn_ || !(*drawn_ == key) || (awaits_growth_past_ && growths > *awaits_growth_past_)) {
        // Forgotten before the target is touched, so a failure below cannot leave an old key
        // vouching for a changed texture.
        drawn_.reset();
        if (!make_target(right - left, bottom - top)) return false;
        const std::size_t asked = font_glyphs_asked(io.Fonts);
        redraw(left, top, base, over);
        drawn_ = key;
        awaits_growth_past_.reset();
        // If the asked count moved, some glyphs were missing. With growths at 5, the layers are
        // drawn again once the count reaches 6, and the wait ends when a redraw asks for nothing
        // new.
        if (font_glyphs_asked(io.Fonts) != asked) awaits_growth_past_ = growths;
    }
    // The texture's rows run from the bottom up, as the framebuffer's do.
    const auto piece = [&](float x0, float y0, float x1, float y1) {
        if (x1 <= x0 || y1 <= y0) return;
        const float w = static_cast<float>(width_);
        const float h = static_cast<float>(height_);
        // The top edge of the box gets v = 1 and the bottom edge v = 0, which turns the picture
        // upright.
        list->AddImage(id_of(texture_), ImVec2(x0, y0), ImVec2(x1, y1),
                       ImVec2((x0 - static_cast<float>(left)) / w, 1 - (y0 - static_cast<float>(top)) / h),
                       ImVec2((x1 - static_cast<float>(left)) / w, 1 - (y1 - static_cast<float>(top)) / h));
    };
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right), b = static_cast<float>(bottom);
    if (!hole) {
        piece(l, t, r, b);
        return true;
    }
    // The hole is rounded inward, opposite to the box, so pixels it covers partly are still drawn:
    // x 12.3 with width 5.5 leaves out 13 to 17. The clamps keep it within the box and its edges
    // in order.
    const float hl = std::clamp(std::ceil(hole->x), l, r);
    const float ht = std::clamp(std::ceil(hole->y), t, b);
    const float hr = std::clamp(std::floor(hole->x + hole->width), hl, r);
    const float hb = std::clamp(std::floor(hole->y + hole->height), ht, b);
    // Full-width strips above and below, then the sides between them, so no pixel is drawn twice.
    piece(l, t, r, ht);
    piece(l, hb, r, b);
    piece(l, ht, hl, hb);
    piece(hr, ht, r, hb);
    return true;
}

}  // namespace varnwick
