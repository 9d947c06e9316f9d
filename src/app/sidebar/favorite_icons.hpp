#pragma once
// What a favourite wears in the sidebar: its own picture when it has one
// that loads, else its library glyph in its colour.
#include "app/sidebar/sidebar_row.hpp"
#include "domain/settings.hpp"

namespace varnwick {

struct App;

RowIcon favorite_row_icon(App& app, const Place& place);

}  // namespace varnwick
