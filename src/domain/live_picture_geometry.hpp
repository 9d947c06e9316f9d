#pragma once
// The geometry every drawing of the live C64 picture shares: which texels
// are visible ("Hide C64 border"), how wide a C64 pixel is against its
// height, how the picture fits a box, and whether any picture effect is on.
#include <cmath>

#include "domain/settings.hpp"

namespace varnwick {

// Texel rectangle, right and bottom exclusive.
struct LiveSourceRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    friend bool operator==(const LiveSourceRect&, const LiveSourceRect&) = default;
};

struct LiveBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const LiveBox&, const LiveBox&) = default;
};

// Effects need the picture program; monitor frame and hide border only move
// the picture.
bool live_picture_has_effects(const LivePicture& picture);

// With hide border on a 384-texel-wide picture: the 320 × 200 display
// window (PAL rows 35..235, NTSC rows 20..220); otherwise the whole texture.
LiveSourceRect live_visible_rect(float texture_width, float texture_height, bool hide_border);

// Display width of one C64 pixel relative to its height: 0.75 for NTSC
// (240 lines), 0.9365 otherwise.
float live_pixel_aspect(float texture_height);

// The picture in a box: aspect kept and centred, or stretched over the
// whole box in full screen. Not rounded.
LiveBox live_fit_picture(const LiveBox& box, const LiveSourceRect& visible, float aspect, bool full_screen);

struct LiveCaptureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const LiveCaptureSize&, const LiveCaptureSize&) = default;
};

// The size of an offscreen capture for a box of physical pixels: the box
// rounded, then (unless full screen) the fitted picture rounded, halves away
// from zero.
LiveCaptureSize live_capture_size(float box_width, float box_height, const LiveSourceRect& visible, float aspect,
                                  bool full_screen);

// (brightness/100, contrast/100, saturation/100) as the picture program reads them.
struct LiveAdjustments {
    float brightness = 0;
    float contrast = 1;
    float saturation = 1;
};
LiveAdjustments live_adjustments(const LivePicture& picture);

}  // namespace varnwick
