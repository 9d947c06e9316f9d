#pragma once
// Textures of pictures, icons and the font atlas, and the window's clear,
// over the program's OpenGL entry points (app/gl_entry_points.hpp).
#include <cstdint>

namespace varnwick {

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
