/*
 * Measures text and turns the wanted edge or centre into the top-left corner that drawing needs,
 * and passes rectangles and lines on to the ImGui draw list. Texts are placed by a vertical centre
 * line, from which half the measured height is taken. Wrapped text is cut into lines first, so
 * that the block's height is known before its first line is drawn.
 */
#include "app/panes/pane_draw.hpp"

#include "app/text_bridge.hpp"

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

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

// Without a font, or with empty text, nothing is drawn and the height is 0.
float text_wrapped_centered(ImDrawList* dl, FontFamily family, float size, float x0, float x1, float cy, float top,
                            Rgba colour, std::string_view text) {
    ImFont* f = font_for(family, size);
    if (f == nullptr) return 0.0f;
    // Owns the bytes that the pointer pairs in `lines` refer to, so it must outlive the drawing
    // loop.
    const std::string t(toolkit_text(text));
    note_glyphs(f, t);
    const float width = std::max(1.0f, x1 - x0);
    const float scale = size / f->FontSize;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* p = t.data();
    const char* const end = t.data() + t.size();
    while (p < end) {
        const char* cut = f->CalcWordWrapPositionA(scale, p, end, width);
        // Where not even one character fits, the cut can fall on p itself; taking one whole UTF-8
        // character keeps the loop moving and never splits a character.
        if (cut == p) cut = p + std::max(1, ImTextCountUtf8BytesFromChar(p, end));
        // Trailing blanks are left out of the line, or they would count in its width and push the
        // centred text to the left.
        const char* line_end = cut;
        while (line_end > p && (line_end[-1] == ' ' || line_end[-1] == '\n')) --line_end;
        lines.emplace_back(p, line_end);
        p = cut;
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
    }
    const float line_h = size * 1.3f;
    const float height = line_h * static_cast<float>(lines.size());
    // Three lines of size 12 are 15.6 high each, 46.8 together: with cy 100 the block starts at
    // 76.6, but with top 80 it starts at 80 and reaches further down.
    float y = std::max(top, cy - height * 0.5f);
    for (const auto& [b, e] : lines) {
        const float w = f->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e).x;
        dl->AddText(f, size, ImVec2((x0 + x1 - w) * 0.5f, y + (line_h - size) * 0.5f), to_imu32(colour), b, e);
        y += line_h;
    }
    return height;
}

void fill_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius, ImDrawFlags flags) {
    dl->AddRectFilled(r.Min, r.Max, to_imu32(colour), radius, flags);
}

void stroke_rect(ImDrawList* dl, const ImRect& r, Rgba colour, float radius, float width) {
    dl->AddRect(r.Min, r.Max, to_imu32(colour), radius, ImDrawFlags_None, width);
}

void line(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgba colour, float width) { dl->AddLine(a, b, to_imu32(colour), width); }

}  // namespace varnwick
