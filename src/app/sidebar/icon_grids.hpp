#pragma once
// The icon and colour choosers of the favourite editor: the row of library
// glyphs, the twelve colours, and the picture of a custom icon source.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "app/sidebar/folder_icon_textures.hpp"
#include "app/theme.hpp"
#include "domain/settings.hpp"
#include "platform/icon_theme.hpp"

namespace varnwick {

struct FolderColor {
    TextKey name;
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

ImTextureID folder_icon_texture(FolderIconTextures& cache, const std::string& source, const std::string& folder,
                                unsigned size);
// The icons of one library (a theme's folder of icons) as the chooser pages
// through them: which folder, its icon count once counted, the page shown.
struct IconFileGrid {
    std::string file;
    std::optional<std::size_t> count;
    unsigned page = 0;
};
inline constexpr std::size_t kIconsPerPage = 60;
// The icons a grid of that file offers: the files of a library folder, one
// for any other file, none for a path that is neither.
std::size_t icon_file_count(const std::string& file);

// An icon source split into its file and icon index.
struct IconLocation {
    std::string file;
    std::int32_t index = 0;
    friend bool operator==(const IconLocation&, const IconLocation&) = default;
};
// Split at the last comma when what follows (blanks trimmed) is a signed
// 32-bit decimal number; otherwise the whole text with index 0.
IconLocation icon_location_parse(std::string_view text);
// A file whose icons are taken by index: an icon library of the desktop (a
// folder of icon files) or a file with the extension exe, dll, ico, icl, cpl,
// ocx or mun.
bool is_icon_resource_file(const std::string& path);

// The desktop's icon themes, each context a library ("Adwaita · Places").
const std::vector<IconLibrary>& theme_icon_libraries();
// The library the theme tab lists first: the places of the first theme
// that has them.
std::string default_icon_library();
std::string icon_library_label(const IconLibrary& library);
// The library list of the chooser's combo box; a click lists that library
// from its first page (counted again, even when it is listed already).
void icon_library_list(IconFileGrid& grid);
// One row (0 to 4) of the page that starts at `first`: twelve 40-point
// cells; a click stores "{file},{index}" in `chosen`. Textures not loaded
// yet cost one of `loads_left`; cells left without one stay empty.
bool icon_file_index_row(std::size_t first, unsigned row, std::size_t count, std::optional<std::string>& chosen,
                         const std::string& file, FolderIconTextures& cache, int& loads_left);
// "◀", "Page {} of {} · icons in total: {}", "▶".
void icon_grid_pager(unsigned& page, std::size_t pages, std::size_t count);
// The grid of the library: five rows of the page, the pager when there are
// more pages than one. True when icons are still to be loaded (draw again).
bool icon_file_index_grid(IconFileGrid& grid, std::optional<std::string>& chosen, FolderIconTextures& cache);

// The label of a custom icon source: "{}, icon #{}" with the file name and
// index for an icon resource file other than an ICO, else the file name.
std::string icon_location_label(const std::string& source);

}  // namespace varnwick
