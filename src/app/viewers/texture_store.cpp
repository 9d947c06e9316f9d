#include "app/viewers/texture_store.hpp"

#include <SDL.h>

#include <atomic>
#include <utility>

namespace varnwick {
namespace {

std::atomic<int> g_live{0};

using GLuint = unsigned int;
using GLenum = unsigned int;
using GLint = int;
using GLsizei = int;

constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kMinFilter = 0x2801;
constexpr GLenum kMagFilter = 0x2800;
constexpr GLenum kWrapS = 0x2802;
constexpr GLenum kWrapT = 0x2803;
constexpr GLint kLinear = 0x2601;
constexpr GLint kClampToEdge = 0x812F;
constexpr GLenum kRgba = 0x1908;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kUnpackAlignment = 0x0CF5;
constexpr GLenum kTextureBinding2D = 0x8069;

// The few calls a texture needs, from the context the window made current.
struct GlCalls {
    void (*gen)(GLsizei, GLuint*) = nullptr;
    void (*del)(GLsizei, const GLuint*) = nullptr;
    void (*bind)(GLenum, GLuint) = nullptr;
    void (*param)(GLenum, GLenum, GLint) = nullptr;
    void (*image)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*store)(GLenum, GLint) = nullptr;
    void (*get)(GLenum, GLint*) = nullptr;

    bool ok() const { return gen && del && bind && param && image && store && get; }
};

const GlCalls* gl() {
    if (!SDL_GL_GetCurrentContext()) return nullptr;
    static const GlCalls calls = [] {
        GlCalls c;
        c.gen = reinterpret_cast<decltype(c.gen)>(SDL_GL_GetProcAddress("glGenTextures"));
        c.del = reinterpret_cast<decltype(c.del)>(SDL_GL_GetProcAddress("glDeleteTextures"));
        c.bind = reinterpret_cast<decltype(c.bind)>(SDL_GL_GetProcAddress("glBindTexture"));
        c.param = reinterpret_cast<decltype(c.param)>(SDL_GL_GetProcAddress("glTexParameteri"));
        c.image = reinterpret_cast<decltype(c.image)>(SDL_GL_GetProcAddress("glTexImage2D"));
        c.store = reinterpret_cast<decltype(c.store)>(SDL_GL_GetProcAddress("glPixelStorei"));
        c.get = reinterpret_cast<decltype(c.get)>(SDL_GL_GetProcAddress("glGetIntegerv"));
        return c;
    }();
    return calls.ok() ? &calls : nullptr;
}

}  // namespace

PictureTexture::PictureTexture(const Picture& picture) : width_(picture.width), height_(picture.height) {
    if (width_ == 0 || height_ == 0) return;
    ++g_live;
    if (const GlCalls* c = gl()) {
        GLint previous = 0;
        c->get(kTextureBinding2D, &previous);
        GLuint name = 0;
        c->gen(1, &name);
        c->bind(kTexture2D, name);
        c->param(kTexture2D, kMinFilter, kLinear);
        c->param(kTexture2D, kMagFilter, kLinear);
        c->param(kTexture2D, kWrapS, kClampToEdge);
        c->param(kTexture2D, kWrapT, kClampToEdge);
        c->store(kUnpackAlignment, 1);
        c->image(kTexture2D, 0, static_cast<GLint>(kRgba), static_cast<GLsizei>(width_), static_cast<GLsizei>(height_),
                 0, kRgba, kUnsignedByte, picture.rgba.data());
        c->bind(kTexture2D, static_cast<GLuint>(previous));
        gl_name_ = name;
        id_ = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
    } else {
        // Headless: a distinct, never-drawn identity.
        static std::atomic<std::uintptr_t> next{1};
        id_ = reinterpret_cast<ImTextureID>(next++);
    }
}

PictureTexture::PictureTexture(PictureTexture&& o) noexcept
    : id_(std::exchange(o.id_, nullptr)),
      gl_name_(std::exchange(o.gl_name_, 0)),
      width_(std::exchange(o.width_, 0)),
      height_(std::exchange(o.height_, 0)) {}

PictureTexture& PictureTexture::operator=(PictureTexture&& o) noexcept {
    if (this != &o) {
        release();
        id_ = std::exchange(o.id_, nullptr);
        gl_name_ = std::exchange(o.gl_name_, 0);
        width_ = std::exchange(o.width_, 0);
        height_ = std::exchange(o.height_, 0);
    }
    return *this;
}

PictureTexture::~PictureTexture() { release(); }

void PictureTexture::release() {
    if (width_ == 0 || height_ == 0) return;
    --g_live;
    if (gl_name_ != 0) {
        if (const GlCalls* c = gl()) {
            const GLuint name = gl_name_;
            c->del(1, &name);
        }
    }
    id_ = nullptr;
    gl_name_ = 0;
    width_ = height_ = 0;
}

int live_picture_textures() { return g_live.load(); }

}  // namespace varnwick
