#include "app/panes/pane_draw.hpp"

namespace varnwick {

float text_w(FontFamily family, float size, std::string_view text) { return text_size(family, size, text).x; }

float text_left(ImDrawList* dl, FontFamily family, float size, float x, float cy, Rgba colour, std::string_view text) {
    const ImVec2 s = text_size(family, size, text);
    draw_text(dl, ImVec2(x, cy - s.y * 0.5f), family, size, colour, text);
    return s.x;
}

float text_right(ImDrawList* dl, FontFamily family, float size, float x, float cy, Rgba colour, std::string_view text) {
    const ImVec2 s = text_size(family, size, text);
    draw_text(dl, ImVec2(x - s.x, cy - s.y * 0.5f), family, size, colour, text);
    return x - s.x;
}

void text_centered(ImDrawList* dl, FontFamily family, float size, float cx, float cy, Rgba colour,
                   std::string_view text) {
    const ImVec2 s = text_size(family, size, text);
    draw_text(dl, ImVec2(cx - s.x * 0.5f, cy - s.y * 0.5f), family, size, colour, text);
}

void fill_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius, ImDrawFlags flags) {
    dl->AddRectFilled(r.Min, r.Max, to_imu32(colour), radius, flags);
}

void stroke_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius, float width) {
    dl->AddRect(r.Min, r.Max, to_imu32(colour), radius, ImDrawFlags_None, width);
}

void line(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgba colour, float width) { dl->AddLine(a, b, to_imu32(colour), width); }

}  // namespace varnwick
