/*
 * Keeps one GL texture for the font atlas: made from the atlas pixels, updated by rectangle and
 * deleted again. The texture number and its pixel form are shared between the calls, so an update
 * sends the form the texture was created with. Creation has to come before an update, unless
 * another back end has already set the atlas's texture.
 */
#include "app/font_texture.hpp"

#include <imgui.h>

#include <cstdint>

#include "app/gl_calls.hpp"

namespace varnwick {
namespace {

// The texture made here, and its form. A texture the toolkit's back end made
// instead (tests do) is always RGBA.
unsigned g_texture = 0;
GlPixels g_form = GlPixels::Rgba;

unsigned texture_of(const ImFontAtlas* atlas) {
    return static_cast<unsigned>(reinterpret_cast<std::intptr_t>(atlas->TexID));
}

}  // namespace

void create_font_texture(ImFontAtlas* atlas) {
    // The earlier texture goes first, so repeated calls do not pile up textures.
    destroy_font_texture(atlas);
    const bool one_byte = atlas->TexPixelsRGBA32 == nullptr;
    const auto* pixels =
        one_byte ? atlas->TexPixelsAlpha8 : reinterpret_cast<const std::uint8_t*>(atlas->TexPixelsRGBA32);
    if (pixels == nullptr || atlas->TexWidth <= 0 || atlas->TexHeight <= 0) return;
    g_form = one_byte ? GlPixels::Alpha : GlPixels::Rgba;
    g_texture = gl_texture_upload(pixels, static_cast<unsigned>(atlas->TexWidth),
                                  static_cast<unsigned>(atlas->TexHeight), g_form);
    if (g_texture != 0) atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(g_texture)));
}

void destroy_font_texture(ImFontAtlas* atlas) {
    if (g_texture == 0) return;
    // An atlas that has been given another texture since then keeps it.
    if (atlas != nullptr && texture_of(atlas) == g_texture) atlas->SetTexID(nullptr);
    gl_texture_delete(g_texture);
    g_texture = 0;
}

void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height) {
    if (atlas == nullptr || atlas->TexID == nullptr) return;
    // Counted in pixels, not bytes: with an atlas 512 wide, x 10 and y 3 give 1546. The pointer
    // types below turn that into steps of one or four bytes.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(y) * atlas->TexWidth + x;
    if (texture_of(atlas) == g_texture && g_form == GlPixels::Alpha) {
        if (atlas->TexPixelsAlpha8 == nullptr) return;
        gl_texture_update(g_texture, x, y, width, height, atlas->TexWidth, atlas->TexPixelsAlpha8 + first,
                          GlPixels::Alpha);
        return;
    }
    if (atlas->TexPixelsRGBA32 == nullptr) return;
    gl_texture_update(texture_of(atlas), x, y, width, height, atlas->TexWidth, atlas->TexPixelsRGBA32 + first);
}

}  // namespace varnwick
