#pragma once
// The texture the live picture is drawn from: RGBA, sampled nearest-
// neighbour so that every C64 pixel stays a sharp block at any size (the
// picture program's sharp bilinear scaling needs the texel centres too).
#include <cstdint>

#include "app/live/live_picture_paint.hpp"

namespace varnwick {

class LiveVideoTexture {
public:
    LiveVideoTexture() = default;
    LiveVideoTexture(const LiveVideoTexture&) = delete;
    LiveVideoTexture& operator=(const LiveVideoTexture&) = delete;
    ~LiveVideoTexture();

    // Replaces the picture (rows without padding); the texture is made anew
    // only when the size changes. False without GL.
    bool update(const std::uint8_t* rgba, int width, int height);
    void release();

    LivePictureTexture texture() const;
    bool empty() const { return name_ == 0; }

private:
    unsigned name_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace varnwick
