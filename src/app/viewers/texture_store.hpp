#pragma once
// Pictures handed to the toolkit as textures: uploaded once on the interface
// thread, sampled linearly, edges clamped, no mipmaps. Without a graphics
// context (headless runs) a texture is a counted stand-in that draws nothing.
#include <imgui.h>

#include <cstdint>

#include "infra/preview/picture.hpp"

namespace varnwick {

class PictureTexture {
public:
    PictureTexture() = default;
    explicit PictureTexture(const Picture& picture);
    PictureTexture(PictureTexture&& o) noexcept;
    PictureTexture& operator=(PictureTexture&& o) noexcept;
    PictureTexture(const PictureTexture&) = delete;
    PictureTexture& operator=(const PictureTexture&) = delete;
    ~PictureTexture();

    ImTextureID id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    explicit operator bool() const { return width_ > 0 && height_ > 0; }

private:
    void release();
    ImTextureID id_ = nullptr;
    std::uint32_t gl_name_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// Textures alive now (for tests of release on close).
int live_picture_textures();

}  // namespace varnwick
