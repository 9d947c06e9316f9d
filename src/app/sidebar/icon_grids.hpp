#pragma once
// The icon and colour choosers of the favourite editor: the row of library
// glyphs, the twelve colours, and the picture of a custom icon source.
#include <imgui.h>

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/icons/icon_kind.hpp"
#include "app/theme.hpp"
#include "domain/settings.hpp"

namespace varnwick {

struct FolderColor {
    std::string_view en, ru;
    std::optional<Rgb> color;
};
const std::array<FolderColor, 12>& folder_colors();

// One row of library glyphs in 38-point cells; a click stores the cell's
// icon in `chosen` and returns true. `selected_possible` is off while a
// custom icon is in effect.
bool icon_library_row(std::span<const PlaceIconName> row, std::uint8_t& chosen, const std::optional<Rgb>& colour,
                      bool selected_possible);
// The library in its two rows of eleven.
bool icon_library_grid(std::uint8_t& chosen, const std::optional<Rgb>& colour, bool selected_possible);
// The colour swatches and the any-colour button; true when the colour changed.
bool colour_row(std::optional<Rgb>& colour);

// Textures of custom icon sources, by "{source}|{size}": each source is read
// once per size for the life of the program; null marks a source with no picture.
using FolderIconTextures = std::map<std::string, ImTextureID>;
ImTextureID folder_icon_texture(FolderIconTextures& cache, const std::string& source, const std::string& folder,
                                unsigned size);
// The label of a custom icon source: its file name.
std::string icon_location_label(const std::string& source);

}  // namespace varnwick
