#pragma once
// Painted file tiles, the folder glyph, the drive tile and the progress bar.

#include <cstdint>
#include <string_view>

#include "app/theme.hpp"
#include "domain/file_entry.hpp"

struct ImDrawList;
struct ImVec2;

namespace varnwick {

// Tile colour of a file category; Document follows the accent.
Rgba file_tile_color(FileCategory category);
// White, or black on a Document tile where white lacks a 4.5:1 contrast.
Rgba file_glyph_color(FileCategory category);
// WCAG relative luminance of an sRGB colour and the contrast of white on it.
float relative_luminance(Rgba c);
float white_contrast(Rgba c);

void file_icon_paint(ImDrawList* painter, ImVec2 min, ImVec2 max, FileCategory category, std::string_view extension);
void folder_icon_paint(ImDrawList* painter, ImVec2 min, ImVec2 max);
Rgba drive_tile_color();
void drive_tile_paint(ImDrawList* painter, ImVec2 min, ImVec2 max);
void progress_bar_paint(ImDrawList* painter, ImVec2 min, ImVec2 max, float fraction, Rgba colour);

}  // namespace varnwick
