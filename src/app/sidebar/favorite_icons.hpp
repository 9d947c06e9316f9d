#pragma once
// What a favourite wears in the sidebar: its own picture when it has one
// that loads, else its library glyph in its colour.
#include "app/sidebar/folder_icon_textures.hpp"
#include "app/sidebar/sidebar_row.hpp"
#include "domain/settings.hpp"

namespace varnwick {

RowIcon favorite_row_icon(FolderIconTextures& icons, const Place& place);

}  // namespace varnwick
