/*
 * Paints the file, folder and drive icons and the progress bar as vector shapes into an ImGui draw
 * list, so they scale to the box they are given. File and drive icons fit a centred square into
 * the box and place their parts in fractions of its side, while the folder and the bar use the
 * full width. Colours come from the category and the theme and are worked out again at each call.
 * The painters return without drawing when the box has no area.
 */
#include "app/icons/file_glyphs.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"

namespace varnwick {
namespace {

// Corner radii are kept to whole pixels: a tile 20 pixels wide asks for 0.24 × 20 = 4.8 and gets
// 5.
float clamp_radius(float r) { return std::clamp(std::round(r), 0.0f, 255.0f); }

// Maps fractions to pixels, with (0, 0) the top left corner and (1, 1) the bottom right, so shapes
// can be written without regard to size. An inset of 0.15 leaves an icon the middle 70% of the
// side.
struct Square {
    float left, top, side;
    ImVec2 p(float x, float y) const { return ImVec2(left + x * side, top + y * side); }
    void inset_icon(ImDrawList* dl, float inset, IconKind kind, Rgba c) const {
        icon_paint(dl, p(inset, inset), p(1.0f - inset, 1.0f - inset), kind, c);
    }
};

// A box of 30 × 20 at the origin gives side 20, left 5 and top 0. A reversed box gives a negative
// side, which callers must test for before they draw.
Square centred_square(ImVec2 min, ImVec2 max) {
    const float w = max.x - min.x, h = max.y - min.y;
    const float side = std::min(w, h);
    return Square{min.x + (w - side) * 0.5f, min.y + (h - side) * 0.5f, side};
}

// Undoes the sRGB transfer curve, since luminance has to be summed over linear light: byte 128
// gives about 0.22, not 0.5.
float linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// The weights add up to 1, so black gives 0 and white gives 1.
float relative_luminance(Rgba c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }
// WCAG contrast of white on this colour; 1.05 is white's luminance plus the 0.05 offset. It runs
// from 1 for white to 21 for black.
float white_contrast(Rgba c) { return 1.05f / (relative_luminance(c) + 0.05f); }

Rgba file_tile_color(FileCategory category) {
    switch (static_cast<int>(category)) {
        case 1:
            return accent();
        case 2:
            return rgb(0x26BEA0);
        case 3:
            return rgb(0x8B6CF0);
        case 4:
            return rgb(0xFF9646);
        case 5:
            return rgb(0xF05A5A);
        case 6:
            return rgb(0x34BA78);
        case 7:
            return pair(rgb(0x64748B), rgb(0x96A4B8));
        case 8:
            return rgb(0xA0A8B8);
        default:
            return rgb(0xFFC43D);
    }
}

// Only the Document tile is tested; the other categories keep a white glyph whatever their tile.
// 4.5 is the WCAG minimum for normal text, below which the glyph turns black.
Rgba file_glyph_color(FileCategory category) {
    if (category == FileCategory::Document && white_contrast(file_tile_color(category)) < 4.5f) return rgb(0x000000);
    return rgb(0xFFFFFF);
}

// The extension is looked at before the category, so a "pdf" or "md" file gets its own glyph on
// its category's tile. The match is exact: "PDF" or ".pdf" falls through to the category's glyph.
void file_icon_paint(ImDrawList* dl, ImVec2 min, ImVec2 max, FileCategory category, std::string_view extension) {
    const Square sq = centred_square(min, max);
    if (sq.side <= 0) return;
    const float side = sq.side;
    dl->AddRectFilled(sq.p(0, 0), sq.p(1, 1), to_imu32(file_tile_color(category)), clamp_radius(0.24f * side));
    const Rgba glyph = file_glyph_color(category);
    const ImU32 col = to_imu32(glyph);
    // The floor takes over below a side of 16 pixels (0.075 × 16 = 1.2) and keeps lines visible in
    // small icons.
    const float stroke = std::max(1.2f, 0.075f * side);

    if (extension == "pdf") {
        const ImVec2 tri[] = {sq.p(0.5f, 0.26f), sq.p(0.29f, 0.71f), sq.p(0.74f, 0.59f)};
        dl->AddPolyline(tri, 3, col, ImDrawFlags_Closed, stroke);
        return;
    }
    if (extension == "md") {
        const float size = 0.44f * side;
        // Measured first because the letter is centred on c, while its position is given by the
        // top left corner.
        const ImVec2 m = text_size(FontFamily::Semibold, size, "M");
        const ImVec2 c = sq.p(0.416f, 0.512f);
        draw_text(dl, ImVec2(c.x - m.x * 0.5f, c.y - m.y * 0.5f), FontFamily::Semibold, size, glyph, "M");
        dl->AddLine(sq.p(0.692f, 0.35f), sq.p(0.692f, 0.65f), col, stroke);
        const ImVec2 arrow[] = {sq.p(0.596f, 0.548f), sq.p(0.692f, 0.656f), sq.p(0.788f, 0.548f)};
        dl->AddPolyline(arrow, 3, col, ImDrawFlags_None, stroke);
        return;
    }
    switch (static_cast<int>(category)) {
        case 2:
            sq.inset_icon(dl, 0.15f, IconKind::Image, glyph);
            break;
        case 3: {
            const ImVec2 tri[] = {sq.p(0.368f, 0.272f), sq.p(0.74f, 0.5f), sq.p(0.368f, 0.728f)};
            dl->AddConvexPolyFilled(tri, 3, col);
            break;
        }
        case 4:
            sq.inset_icon(dl, 0.15f, IconKind::Music, glyph);
            break;
        case 5: {
            // Blocks of left, top, right and bottom that alternate between two columns, each 0.12
            // below the last, like the teeth of a zip.
            const float blocks[4][4] = {{0.428f, 0.23f, 0.512f, 0.302f},
                                        {0.5f, 0.35f, 0.584f, 0.422f},
                                        {0.428f, 0.47f, 0.512f, 0.542f},
                                        {0.5f, 0.59f, 0.584f, 0.662f}};
            for (const auto& b : blocks) dl->AddRectFilled(sq.p(b[0], b[1]), sq.p(b[2], b[3]), col, 1.0f);
            // PathRect only collects the outline; PathStroke draws it and empties the path for the
            // next shape.
            dl->PathRect(sq.p(0.416f, 0.668f), sq.p(0.584f, 0.8f), 1.0f);
            dl->PathStroke(col, ImDrawFlags_Closed, stroke);
            break;
        }
        case 6: {
            const ImVec2 left[] = {sq.p(0.38f, 0.308f), sq.p(0.212f, 0.5f), sq.p(0.38f, 0.692f)};
            const ImVec2 right[] = {sq.p(0.62f, 0.308f), sq.p(0.788f, 0.5f), sq.p(0.62f, 0.692f)};
            dl->AddPolyline(left, 3, col, ImDrawFlags_None, stroke);
            dl->AddPolyline(right, 3, col, ImDrawFlags_None, stroke);
            break;
        }
        case 7:
            sq.inset_icon(dl, 0.15f, IconKind::Gear, glyph);
            break;
        default:
            sq.inset_icon(dl, 0.12f, IconKind::Document, glyph);
            break;
    }
}

void folder_icon_paint(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const float w = max.x - min.x, h = max.y - min.y;
    if (w <= 0 || h <= 0) return;
    const float d = std::max(0.1f * w, 1.5f);
    const float r = clamp_radius(d);
    const float body = 0.86f * h;
    const float top = (min.y + max.y) * 0.5f - body * 0.5f;
    const float bottom = top + body;
    // Painted from back to front: the tab over 44% of the width, the back panel from 12% down,
    // then the lighter front from 30% down, which covers the lower part of both. Another order
    // would hide the tab's edge.
    dl->AddRectFilled(ImVec2(min.x, top), ImVec2(min.x + 0.44f * w, top + 0.3f * body), to_imu32(rgb(0xF7B63A)), r);
    dl->AddRectFilled(ImVec2(min.x, top + 0.12f * body), ImVec2(max.x, bottom), to_imu32(rgb(0xF7B63A)), r);
    dl->AddRectFilled(ImVec2(min.x, top + 0.3f * body), ImVec2(max.x, bottom), to_imu32(rgb(0xFFD26A)), r);
    // The highlight lies just inside the front's upper edge and stops short by d at both ends,
    // clear of the rounded corners.
    const float y = top + 0.3f * body + 0.8f;
    dl->AddLine(ImVec2(min.x + d, y), ImVec2(max.x - d, y), to_imu32(rgb(0xFFE5A0)), std::max(0.06f * body, 1.0f));
}

Rgba drive_tile_color() {
    const Rgba grey = pair(rgb(0x64748B), rgb(0x96A4B8));
    const Rgba base = preset_tint(theme_dark() ? rgb(0x22252B) : rgb(0xFFFFFF), theme_preset(), theme_dark());
    return mix(grey, base, 0.85f);
}

// The icon uses the same pair of greys that drive_tile_color mixes into the tile, so a change to
// one belongs in the other too.
void drive_tile_paint(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    const Square sq = centred_square(min, max);
    if (sq.side <= 0) return;
    dl->AddRectFilled(sq.p(0, 0), sq.p(1, 1), to_imu32(drive_tile_color()), clamp_radius(0.24f * sq.side));
    sq.inset_icon(dl, 0.14f, IconKind::Drive, pair(rgb(0x64748B), rgb(0x96A4B8)));
}

void progress_bar_paint(ImDrawList* dl, ImVec2 min, ImVec2 max, float fraction, Rgba colour) {
    const float w = max.x - min.x, h = max.y - min.y;
    if (w <= 0 || h <= 0) return;
    // A theme rounding of 1 gives a radius of half the height, and so fully round ends.
    const float r = clamp_radius(theme_rounding() * 0.5f * h);
    dl->AddRectFilled(min, max, to_imu32(tinted(rgb(0xEAEEF4), rgb(0x32363F))), r);
    if (!(fraction > 0.0f)) return;  // also NaN
    const float f = std::min(fraction, 1.0f);
    // A started bar is at least as long as it is high, to leave room for its corners: 1% of 200 ×
    // 8 is 2 pixels but draws 8. The outer min keeps it inside a box narrower than its height.
    const float bar = std::min(w, std::max(f * w, h));
    dl->AddRectFilled(min, ImVec2(min.x + bar, max.y), to_imu32(colour), r);
}

}  // namespace varnwick
