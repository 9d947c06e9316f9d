#pragma once
// The live view's artwork as SVG text, embedded at build time from
// src/app/live/art.
#include <string_view>

namespace varnwick {

std::string_view live_art_monitor();        // 1481 × 1062, glass transparent
std::string_view live_art_keyboard_case();  // 1105 × 368

}  // namespace varnwick
