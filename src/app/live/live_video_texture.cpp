/*
 * Keeps one OpenGL texture filled with the latest picture and hands its name and size to the
 * painter. While the size stays the same, update writes into the existing storage; a new size
 * releases the texture and builds another.
 */
#include "app/live/live_video_texture.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

#include "app/gl_calls.hpp"
#include "app/gl_entry_points.hpp"

namespace varnwick {

LiveVideoTexture::~LiveVideoTexture() { release(); }

void LiveVideoTexture::release() {
    const GlEntryPoints* gl = gl_entry_points();
    // Zero means there is no texture, so a second release, such as the destructor's after an
    // explicit one, deletes nothing.
    if (gl && name_ != 0) gl->delete_textures(1, &name_);
    name_ = 0;
    width_ = height_ = 0;
}

bool LiveVideoTexture::update(const std::uint8_t* rgba, int width, int height) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl || width <= 0 || height <= 0) return false;
    int previous = 0;
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &previous);
    // Alignment 1 makes GL read rows back to back: a row 384 pixels wide is taken as exactly 1536
    // bytes.
    gl->pixel_storei(GL_UNPACK_ALIGNMENT, 1);
    if (name_ == 0 || width != width_ || height != height_) {
        release();
        gl->gen_textures(1, &name_);
        gl->bind_texture(GL_TEXTURE_2D, name_);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->tex_parameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        width_ = width;
        height_ = height;
    } else {
        gl->bind_texture(GL_TEXTURE_2D, name_);
        gl->tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    gl->bind_texture(GL_TEXTURE_2D, static_cast<unsigned>(previous));
    return true;
}

LivePictureTexture LiveVideoTexture::texture() const {
    // The 32-bit name is widened to pointer size before the cast.
    return {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_)), static_cast<float>(width_),
            static_cast<float>(height_)};
}

}  // namespace varnwick
