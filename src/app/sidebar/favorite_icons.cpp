#include "app/sidebar/favorite_icons.hpp"

#include "app/app.hpp"

namespace varnwick {

RowIcon favorite_row_icon(App&, const Place& place) {
    RowGlyph glyph{static_cast<IconKind>(place.icon), std::nullopt};
    if (place.color) glyph.colour = Rgba{place.color->r, place.color->g, place.color->b, 255};
    return glyph;
}

}  // namespace varnwick
