/*
 * Creates, updates and deletes 2D textures and clears the window through the table from
 * gl_entry_points(), asked for anew in each call, so that without it a call does nothing. Upload
 * and update both save the bound texture and bind it again afterwards, so callers may use them in
 * the middle of other drawing.
 */
#include "app/gl_calls.hpp"

#include "app/gl_entry_points.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

// OpenGL 3.3 names the system's header may lack.
#ifndef GL_TEXTURE_SWIZZLE_R
#define GL_TEXTURE_SWIZZLE_R 0x8E42
#define GL_TEXTURE_SWIZZLE_G 0x8E43
#define GL_TEXTURE_SWIZZLE_B 0x8E44
#define GL_TEXTURE_SWIZZLE_A 0x8E45
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif

namespace varnwick {

unsigned gl_texture_upload(const std::uint8_t* pixels, unsigned width, unsigned height, GlPixels form) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl || width == 0 || height == 0) return 0;
    int previous = 0;
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous);
    unsigned name = 0;
    gl->gen_textures(1, &name);
    gl->bind_texture(GL_TEXTURE_2D, name);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows come without padding. At GL's default alignment of 4, a one-byte picture 5 pixels wide
    // would be read as 8 bytes a row and come out skewed.
    gl->pixel_storei(GL_UNPACK_ALIGNMENT, 1);
    if (form == GlPixels::Alpha) {
        // The single stored channel is red, so sampling gives (1, 1, 1, red) and shaders need no
        // separate case for coverage textures.
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_R8, static_cast<int>(width), static_cast<int>(height), 0, GL_RED,
                         GL_UNSIGNED_BYTE, pixels);
    } else {
        gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<int>(width), static_cast<int>(height), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixels);
    }
    gl->bind_texture(GL_TEXTURE_2D, static_cast<unsigned>(previous));
    return name;
}

void gl_texture_delete(unsigned name) {
    if (name == 0) return;
    if (const GlEntryPoints* gl = gl_entry_points()) gl->delete_textures(1, &name);
}

void gl_texture_update(unsigned name, int x, int y, int width, int height, int row_length, const void* first,
                       GlPixels form) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl || name == 0 || width <= 0 || height <= 0) return;
    const bool alpha = form == GlPixels::Alpha;
    int previous = 0;
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->bind_texture(GL_TEXTURE_2D, name);
    // Makes GL step a whole picture row between the rectangle's rows: with a row length of 512, a
    // rectangle 20 wide skips 492 pixels after each row.
    gl->pixel_storei(GL_UNPACK_ROW_LENGTH, row_length);
    gl->pixel_storei(GL_UNPACK_ALIGNMENT, alpha ? 1 : 4);
    gl->tex_sub_image_2d(GL_TEXTURE_2D, 0, x, y, width, height, alpha ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, first);
    // Back to GL's defaults. gl_texture_upload does not set the row length itself, so a value left
    // here would make it read its rows from the wrong places.
    gl->pixel_storei(GL_UNPACK_ALIGNMENT, 4);
    gl->pixel_storei(GL_UNPACK_ROW_LENGTH, 0);
    gl->bind_texture(GL_TEXTURE_2D, static_cast<unsigned>(previous));
}

void gl_clear_viewport(int width, int height, float r, float g, float b, float a) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return;
    gl->viewport(0, 0, width, height);
    gl->clear_color(r, g, b, a);
    gl->clear(GL_COLOR_BUFFER_BIT);
}

}  // namespace varnwick
