#pragma once
// Where the live view puts the C64 picture, the monitor frame around it and
// the pictured keyboard below it. The frame is one composite picture: the
// monitor with a transparent glass and the keyboard case under it.
#include <optional>

#include "domain/live_picture_geometry.hpp"

namespace varnwick {

struct LiveMonitorComposite {
    static constexpr int monitor_width = 1481;
    static constexpr int monitor_height = 1062;
    static constexpr int keyboard_width = 1105;
    static constexpr int keyboard_height = 368;
    static constexpr int key_field_height = 321;
    static constexpr int width = (monitor_width > keyboard_width ? monitor_width : keyboard_width) + 24;
    static constexpr int height = monitor_height + keyboard_height + 32;
    static constexpr int monitor_x = (width - monitor_width) / 2;
    static constexpr int monitor_y = 12;
    static constexpr int keyboard_x = (width - keyboard_width) / 2;
    static constexpr int keyboard_y = monitor_height + 20;
};

// In composite pixels: the monitor's glass and the keyboard's key field.
LiveBox live_composite_screen_area();
LiveBox live_composite_keyboard_area();

struct LiveTextureSize {
    float width = 0;
    float height = 0;
};

struct LiveOverlayLayout {
    bool picture_shown = false;
    LiveBox picture;
    bool frame_shown = false;
    LiveBox frame;     // the composite's rectangle, when shown
    LiveBox keyboard;  // the key field, when the frame is shown
};

// The frame shows with monitor frame on outside full screen, fitted into the
// available rectangle; the picture fits into the glass (or the whole area
// without the frame), stretched in full screen.
LiveOverlayLayout live_overlay_layout(const LiveBox& available, std::optional<LiveTextureSize> texture,
                                      const LivePicture& picture, bool full_screen);

}  // namespace varnwick
