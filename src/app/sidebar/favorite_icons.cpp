/*
 * Asks folder_icon_texture for a custom icon at size 64, passing the place's path for a "shell"
 * source, and falls back to a glyph when the texture is null.
 */
#include "app/sidebar/favorite_icons.hpp"

#include "app/sidebar/icon_grids.hpp"

namespace varnwick {

RowIcon favorite_row_icon(FolderIconTextures& icons, const Place& place) {
    if (place.custom_icon)
        if (ImTextureID t = folder_icon_texture(icons, *place.custom_icon, place.path, 64)) return t;
    RowGlyph glyph{static_cast<IconKind>(place.icon), std::nullopt};
    if (place.color) glyph.colour = Rgba{place.color->r, place.color->g, place.color->b, 255};
    return glyph;
}

}  // namespace varnwick
