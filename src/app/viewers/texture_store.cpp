/*
 * Owns one uploaded picture per object and keeps a count of those alive. A non-zero width and
 * height mark ownership: the constructor counts only then, release() acts only then, and a move
 * zeroes the source, so each counted texture is given back once.
 */
#include "app/viewers/texture_store.hpp"

#include <atomic>
#include <utility>

#include "app/gl_calls.hpp"

namespace varnwick {
namespace {

std::atomic<int> g_live{0};

}  // namespace

PictureTexture::PictureTexture(const Picture& picture) : width_(picture.width), height_(picture.height) {
    if (width_ == 0 || height_ == 0) return;
    ++g_live;
    gl_name_ = gl_texture_upload(picture.rgba.data(), width_, height_);
    // Zero means no texture was made; the counter starts at 1, so the substitute id still differs
    // from the null id of an empty object.
    if (gl_name_ != 0) {
        id_ = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_name_));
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
        // The old texture must go before its name is overwritten, or nothing could delete it.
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
    gl_texture_delete(gl_name_);
    id_ = nullptr;
    gl_name_ = 0;
    // Clearing the size turns a second release into a no-op.
    width_ = height_ = 0;
}

int live_picture_textures() { return g_live.load(); }

}  // namespace varnwick
