#include "app/icons/textures.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>

namespace varnwick {
namespace {

TextureBackend& backend() {
    static TextureBackend b;
    return b;
}

struct GlCalls {
    void(APIENTRY* gen)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* bind)(GLenum, GLuint) = nullptr;
    void(APIENTRY* param)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* store)(GLenum, GLint) = nullptr;
    void(APIENTRY* image)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* remove)(GLsizei, const GLuint*) = nullptr;
    bool ok() const { return gen && bind && param && store && image && remove; }
};

const GlCalls* gl() {
    if (SDL_GL_GetCurrentContext() == nullptr) return nullptr;
    static const GlCalls calls = [] {
        GlCalls c;
        c.gen = reinterpret_cast<decltype(c.gen)>(SDL_GL_GetProcAddress("glGenTextures"));
        c.bind = reinterpret_cast<decltype(c.bind)>(SDL_GL_GetProcAddress("glBindTexture"));
        c.param = reinterpret_cast<decltype(c.param)>(SDL_GL_GetProcAddress("glTexParameteri"));
        c.store = reinterpret_cast<decltype(c.store)>(SDL_GL_GetProcAddress("glPixelStorei"));
        c.image = reinterpret_cast<decltype(c.image)>(SDL_GL_GetProcAddress("glTexImage2D"));
        c.remove = reinterpret_cast<decltype(c.remove)>(SDL_GL_GetProcAddress("glDeleteTextures"));
        return c;
    }();
    return calls.ok() ? &calls : nullptr;
}

}  // namespace

void set_texture_backend(TextureBackend b) { backend() = std::move(b); }

ImTextureID texture_create(const std::uint8_t* rgba, unsigned side) {
    if (backend().create) return backend().create(rgba, side);
    const GlCalls* g = gl();
    if (!g || side == 0) return nullptr;
    GLuint id = 0;
    g->gen(1, &id);
    g->bind(GL_TEXTURE_2D, id);
    g->param(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g->param(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g->param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g->param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g->store(GL_UNPACK_ALIGNMENT, 1);
    g->image(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(side), static_cast<GLsizei>(side), 0, GL_RGBA,
             GL_UNSIGNED_BYTE, rgba);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

void texture_destroy(ImTextureID texture) {
    if (texture == nullptr) return;
    if (backend().destroy) {
        backend().destroy(texture);
        return;
    }
    if (const GlCalls* g = gl()) {
        const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
        g->remove(1, &id);
    }
}

}  // namespace varnwick
