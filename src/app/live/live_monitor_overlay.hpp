#pragma once
// The monitor frame around the live picture: black behind everything, the
// picture fitted into the monitor's glass (or the whole area without the
// frame), and the monitor-and-keyboard composite over it so the bezel
// covers the picture's edges.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/live/live_layer_cache.hpp"
#include "app/live/live_picture_paint.hpp"
#include "domain/live_monitor_layout.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct MonitorOverlay {
    unsigned texture = 0;  // "live-monitor-and-keyboard", linear filtering
    // The see-through glass in composite pixels, kept clear of the
    // filter's reach into the bezel: drawing skips it.
    LiveBox hole;
    // The artwork with the keyboard's caps on it, as last drawn; off, both
    // are drawn straight each frame.
    LiveLayerCache cache;
    bool cached = true;
    MonitorOverlay() = default;
    MonitorOverlay(const MonitorOverlay&) = delete;
    MonitorOverlay& operator=(const MonitorOverlay&) = delete;
    ~MonitorOverlay();
};

// The composite as RGBA (monitor and keyboard case copied onto a
// transparent canvas, not blended), from the embedded drawings.
Result<std::vector<std::uint8_t>, std::string> live_monitor_composite();

// The widest fully transparent box of the composite's glass, shrunk by the
// texels linear filtering blends in; empty when the glass is not clear.
LiveBox live_monitor_clear_glass(const std::vector<std::uint8_t>& composite);

// Paints one frame of the picture area, the pictured keyboard's caps
// included, and answers where things went. The overlay is built the first
// time the frame is shown and kept in `overlay`.
LiveOverlayLayout live_screen_monitor_overlay(ImDrawList* list, const LiveBox& available,
                                              const std::optional<LivePictureTexture>& texture,
                                              const LivePicture& picture, bool full_screen,
                                              std::optional<MonitorOverlay>& overlay);

}  // namespace varnwick
