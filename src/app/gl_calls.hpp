#pragma once
// The OpenGL entry points the program calls itself beside the toolkit's
// renderer (which loads its own): texture uploads for pictures, icons and
// the font atlas, and the window's clear. Loaded once, on the interface
// thread, from the context the window made current.
#include <cstdint>

namespace varnwick {

struct GlCalls {
    void (*gen_textures)(int, unsigned*) = nullptr;
    void (*delete_textures)(int, const unsigned*) = nullptr;
    void (*bind_texture)(unsigned, unsigned) = nullptr;
    void (*tex_parameteri)(unsigned, unsigned, int) = nullptr;
    void (*tex_image_2d)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*tex_sub_image_2d)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*pixel_storei)(unsigned, int) = nullptr;
    void (*get_integerv)(unsigned, int*) = nullptr;
    void (*viewport)(int, int, int, int) = nullptr;
    void (*clear_color)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
};

// The calls, or null without a current context (headless) or when the
// context lacks one of them.
const GlCalls* gl_calls();

// The pixels of a texture: four bytes RGBA, or one byte of alpha that the
// texture hands to shaders as white with that alpha (a quarter of the memory
// for pictures that are coverage only, such as glyphs).
enum class GlPixels { Rgba, Alpha };

// A new texture holding the picture (rows without padding), linear
// filtering, clamped edges, no mipmaps; the texture bound before stays bound.
// 0 without GL.
unsigned gl_texture_upload(const std::uint8_t* pixels, unsigned width, unsigned height, GlPixels form = GlPixels::Rgba);
void gl_texture_delete(unsigned name);

// Replaces a rectangle of an existing texture from a picture `row_length`
// pixels wide whose first pixel of the rectangle is at `first`, in the
// texture's form.
void gl_texture_update(unsigned name, int x, int y, int width, int height, int row_length, const void* first,
                       GlPixels form = GlPixels::Rgba);

// Fills the whole viewport of `width` × `height` pixels with one colour.
void gl_clear_viewport(int width, int height, float r, float g, float b, float a);

}  // namespace varnwick
