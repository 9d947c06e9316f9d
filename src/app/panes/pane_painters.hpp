#pragma once
// Small painters used around the panes.
#include <imgui.h>

namespace varnwick {

// Twelve equal vertical bands between left x and right x, from top + 5 to
// bottom − 1, in the surface colour with opacity 0.9 × i / 12 for band i
// (0 = leftmost), or 0.9 × (1 − i / 12) with `fade_out`.
void tab_strip_edge_fade(float top, float bottom, ImDrawList* dl, float left_x, float right_x, bool fade_out);

}  // namespace varnwick
