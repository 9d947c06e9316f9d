/*
 * Turns picture settings and texture size into rectangles and factors for drawing. The visible
 * texels and the pixel aspect both follow from the texture height, and callers pass them on to the
 * fit for the screen or to the capture size. Both of these use the same smaller-ratio rule, but
 * the capture works in whole pixels and doubles. Nothing here keeps state.
 */
#include "domain/live_picture_geometry.hpp"

#include <algorithm>

namespace varnwick {

bool live_picture_has_effects(const LivePicture& picture) {
    return picture.sharp_bilinear != 0 || picture.crt_shader != 0 || picture.brightness != 0 ||
           picture.contrast != 100 || picture.saturation != 100;
}

LiveSourceRect live_visible_rect(float texture_width, float texture_height, bool hide_border) {
    // Borders are cut just for the two known sizes, 384 × 272 and 384 × 240; another height falls
    // through to the whole texture.
    if (hide_border && texture_width == 384) {
        if (texture_height == 272) return {32, 35, 352, 235};
        if (texture_height == 240) return {32, 20, 352, 220};
    }
    return {0, 0, texture_width, texture_height};
}

float live_pixel_aspect(float texture_height) { return texture_height == 240 ? 0.75f : 0.9365f; }

LiveBox live_fit_picture(const LiveBox& box, const LiveSourceRect& visible, float aspect, bool full_screen) {
    // An empty visible rectangle also returns the box, which keeps the divisions below away from
    // zero.
    if (full_screen || visible.width() <= 0 || visible.height() <= 0) return box;
    // For 320 × 200 texels at aspect 0.75 in an 800 × 600 box the ratios are 3.33 and 3; 3 wins,
    // giving 720 × 600 with 40 left free on each side.
    const float scale = std::min(box.width / (visible.width() * aspect), box.height / visible.height());
    const float width = visible.width() * aspect * scale;
    const float height = visible.height() * scale;
    return {box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

LiveCaptureSize live_capture_size(float box_width, float box_height, const LiveSourceRect& visible, float aspect,
                                  bool full_screen) {
    // Saturating: a box beyond the int range or not a number gives a size the
    // capture refuses with its own message.
    const auto whole = [](double value) {
        // Written as a negated comparison so that NaN, which compares false with everything, also
        // becomes 0.
        if (!(value > 0)) return 0;
        if (value >= 2147483647.0) return 2147483647;
        return static_cast<int>(std::round(value));
    };
    const int box_w = whole(box_width);
    const int box_h = whole(box_height);
    if (full_screen || visible.width() <= 0 || visible.height() <= 0) return {box_w, box_h};
    const double scale =
        std::min(box_w / (static_cast<double>(aspect) * visible.width()), box_h / static_cast<double>(visible.height()));
    return {whole(static_cast<double>(aspect) * visible.width() * scale), whole(scale * visible.height())};
}

LiveAdjustments live_adjustments(const LivePicture& picture) {
    return {static_cast<float>(picture.brightness) / 100.0f, static_cast<float>(picture.contrast) / 100.0f,
            static_cast<float>(picture.saturation) / 100.0f};
}

}  // namespace varnwick
