#include "app/font_texture.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>

#include <cstdint>

namespace varnwick {
namespace {

struct TextureCalls {
    void(APIENTRY* bind)(GLenum, GLuint) = nullptr;
    void(APIENTRY* get_integer)(GLenum, GLint*) = nullptr;
    void(APIENTRY* pixel_store)(GLenum, GLint) = nullptr;
    void(APIENTRY* sub_image)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;

    bool load() {
        if (sub_image != nullptr) return true;
        bind = reinterpret_cast<decltype(bind)>(SDL_GL_GetProcAddress("glBindTexture"));
        get_integer = reinterpret_cast<decltype(get_integer)>(SDL_GL_GetProcAddress("glGetIntegerv"));
        pixel_store = reinterpret_cast<decltype(pixel_store)>(SDL_GL_GetProcAddress("glPixelStorei"));
        sub_image = reinterpret_cast<decltype(sub_image)>(SDL_GL_GetProcAddress("glTexSubImage2D"));
        return bind && get_integer && pixel_store && sub_image;
    }
};

}  // namespace

void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height) {
    static TextureCalls gl;
    if (atlas == nullptr || atlas->TexPixelsRGBA32 == nullptr || atlas->TexID == nullptr || !gl.load()) return;
    if (width <= 0 || height <= 0) return;
    GLint bound = 0;
    gl.get_integer(GL_TEXTURE_BINDING_2D, &bound);
    gl.bind(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas->TexID)));
    gl.pixel_store(GL_UNPACK_ROW_LENGTH, atlas->TexWidth);
    gl.pixel_store(GL_UNPACK_ALIGNMENT, 4);
    const std::uint32_t* first = atlas->TexPixelsRGBA32 + static_cast<std::ptrdiff_t>(y) * atlas->TexWidth + x;
    gl.sub_image(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, first);
    gl.pixel_store(GL_UNPACK_ROW_LENGTH, 0);
    gl.bind(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

}  // namespace varnwick
