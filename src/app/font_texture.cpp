#include "app/font_texture.hpp"

#include <SDL_opengl.h>
#include <imgui.h>

#include <cstdint>

#include "app/gl_calls.hpp"

// OpenGL 3.3 names the system's header may lack.
#ifndef GL_TEXTURE_SWIZZLE_R
#define GL_TEXTURE_SWIZZLE_R 0x8E42
#endif
#ifndef GL_TEXTURE_SWIZZLE_G
#define GL_TEXTURE_SWIZZLE_G 0x8E43
#endif
#ifndef GL_TEXTURE_SWIZZLE_B
#define GL_TEXTURE_SWIZZLE_B 0x8E44
#endif
#ifndef GL_TEXTURE_SWIZZLE_A
#define GL_TEXTURE_SWIZZLE_A 0x8E45
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif

namespace varnwick {
namespace {

// The texture made here, and whether it holds one byte a pixel. A texture the
// toolkit's back end made instead (tests do) is always RGBA.
unsigned g_texture = 0;
bool g_one_byte = false;

unsigned texture_of(const ImFontAtlas* atlas) {
    return static_cast<unsigned>(reinterpret_cast<std::intptr_t>(atlas->TexID));
}

}  // namespace

void create_font_texture(ImFontAtlas* atlas) {
    destroy_font_texture(atlas);
    const GlCalls* gl = gl_calls();
    if (gl == nullptr || (atlas->TexPixelsRGBA32 == nullptr && atlas->TexPixelsAlpha8 == nullptr)) return;
    g_one_byte = atlas->TexPixelsRGBA32 == nullptr;
    int previous = 0;
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->gen_textures(1, &g_texture);
    gl->bind_texture(GL_TEXTURE_2D, g_texture);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->pixel_storei(GL_UNPACK_ROW_LENGTH, 0);
    if (g_one_byte) {
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        gl->pixel_storei(GL_UNPACK_ALIGNMENT, 1);
        gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_R8, atlas->TexWidth, atlas->TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                         atlas->TexPixelsAlpha8);
        gl->pixel_storei(GL_UNPACK_ALIGNMENT, 4);
    } else {
        gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA, atlas->TexWidth, atlas->TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         atlas->TexPixelsRGBA32);
    }
    gl->bind_texture(GL_TEXTURE_2D, static_cast<unsigned>(previous));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(g_texture)));
}

void destroy_font_texture(ImFontAtlas* atlas) {
    if (g_texture == 0) return;
    if (atlas != nullptr && texture_of(atlas) == g_texture) atlas->SetTexID(nullptr);
    gl_texture_delete(g_texture);
    g_texture = 0;
}

void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height) {
    if (atlas == nullptr || atlas->TexID == nullptr) return;
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(y) * atlas->TexWidth + x;
    if (texture_of(atlas) == g_texture && g_one_byte) {
        const GlCalls* gl = gl_calls();
        if (gl == nullptr || atlas->TexPixelsAlpha8 == nullptr || width <= 0 || height <= 0) return;
        int previous = 0;
        gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous);
        gl->bind_texture(GL_TEXTURE_2D, g_texture);
        gl->pixel_storei(GL_UNPACK_ROW_LENGTH, atlas->TexWidth);
        gl->pixel_storei(GL_UNPACK_ALIGNMENT, 1);
        gl->tex_sub_image_2d(GL_TEXTURE_2D, 0, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE,
                             atlas->TexPixelsAlpha8 + first);
        gl->pixel_storei(GL_UNPACK_ALIGNMENT, 4);
        gl->pixel_storei(GL_UNPACK_ROW_LENGTH, 0);
        gl->bind_texture(GL_TEXTURE_2D, static_cast<unsigned>(previous));
        return;
    }
    if (atlas->TexPixelsRGBA32 == nullptr) return;
    gl_texture_update(texture_of(atlas), x, y, width, height, atlas->TexWidth, atlas->TexPixelsRGBA32 + first);
}

}  // namespace varnwick
