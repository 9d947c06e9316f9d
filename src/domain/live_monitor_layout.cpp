/*
 * Works out the rectangles of the live view from the space available. Two functions give the glass
 * and the key field in pixels of the composite picture; the layout scales and centres that
 * composite, carries both areas over with the same scale, and then fits the C64 picture into the
 * glass. Without the frame the picture is fitted straight into the available box.
 */
#include "domain/live_monitor_layout.hpp"

#include <algorithm>

namespace varnwick {

LiveBox live_composite_screen_area() {
    return {static_cast<float>(LiveMonitorComposite::monitor_x + 145), 154, 1028, 785};
}

LiveBox live_composite_keyboard_area() {
    using C = LiveMonitorComposite;
    // The key field is centred vertically in its case: 1082 + (368 - 321) / 2 puts its top at
    // 1105.5.
    return {static_cast<float>(C::keyboard_x),
            static_cast<float>(C::keyboard_y) + static_cast<float>(C::keyboard_height - C::key_field_height) * 0.5f,
            static_cast<float>(C::keyboard_width), static_cast<float>(C::key_field_height)};
}

LiveOverlayLayout live_overlay_layout(const LiveBox& available, std::optional<LiveTextureSize> texture,
                                      const LivePicture& picture, bool full_screen) {
    LiveOverlayLayout layout;
    LiveBox box = available;
    if (picture.monitor_frame == 1 && !full_screen) {
        const float width = LiveMonitorComposite::width;
        const float height = LiveMonitorComposite::height;
        // The smaller ratio keeps the whole 1505 × 1462 composite inside: 3010 × 1462 available
        // gives scale 1 and a left margin of 752.5.
        const float scale = std::min(available.width / width, available.height / height);
        const LiveBox frame{available.x + (available.width - width * scale) / 2,
                            available.y + (available.height - height * scale) / 2, width * scale, height * scale};
        const auto mapped = [&](const LiveBox& area) {
            return LiveBox{frame.x + area.x * scale, frame.y + area.y * scale, area.width * scale,
                           area.height * scale};
        };
        layout.frame_shown = true;
        layout.frame = frame;
        layout.keyboard = mapped(live_composite_keyboard_area());
        box = mapped(live_composite_screen_area());
    }
    // An absent or empty texture leaves picture_shown false, but the frame and keyboard rectangles
    // set above remain.
    if (texture && texture->width > 0 && texture->height > 0) {
        const LiveSourceRect visible = live_visible_rect(texture->width, texture->height, picture.hide_border != 0);
        layout.picture = live_fit_picture(box, visible, live_pixel_aspect(texture->height), full_screen);
        layout.picture_shown = true;
    }
    return layout;
}

}  // namespace varnwick
