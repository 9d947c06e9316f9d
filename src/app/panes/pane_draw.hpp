#pragma once
// Painting helpers of the panes: texts in a font family and size placed by
// their left edge, right edge or centre and vertically centred on a line, and
// rectangles with corner radii scaled by the theme.
#include "app/fonts.hpp"
#include "app/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace varnwick {

float text_w(FontFamily family, float size, std::string_view text);

// Draw the text with its left edge at x, centred on cy; gives its width.
float text_left(ImDrawList* dl, FontFamily family, float size, float x, float cy, Rgba colour, std::string_view text);
// With its right edge at x; gives its left edge.
float text_right(ImDrawList* dl, FontFamily family, float size, float x, float cy, Rgba colour, std::string_view text);
void text_centered(ImDrawList* dl, FontFamily family, float size, float cx, float cy, Rgba colour,
                   std::string_view text);

// Word-wrapped between x0 and x1 (inside a word where one alone is wider),
// each line centred; the block is centred on cy, but its top never above
// `top`. Gives the block's height.
float text_wrapped_centered(ImDrawList* dl, FontFamily family, float size, float x0, float x1, float cy, float top,
                            Rgba colour, std::string_view text);

void fill_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius = 0.0f, ImDrawFlags flags = ImDrawFlags_None);
void stroke_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius, float width);
void line(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgba colour, float width = 1.0f);

}  // namespace varnwick
