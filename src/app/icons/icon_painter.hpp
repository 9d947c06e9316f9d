#pragma once
// Draws the vector glyphs of the icon catalogue into a rectangle.

#include "app/icons/icon_kind.hpp"
#include "app/theme.hpp"

struct ImDrawList;
struct ImVec2;

namespace varnwick {

// Line width of a glyph drawn `width` points wide.
float icon_stroke(float width);

// Draws glyph `kind` into the rectangle min..max with `colour`; kind 64 (and
// anything above) draws nothing.
void icon_paint(ImDrawList* painter, ImVec2 min, ImVec2 max, IconKind kind, Rgba colour);

}  // namespace varnwick
