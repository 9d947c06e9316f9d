#pragma once
// Dialog headings: the icon tile with the title and subtitle beside it.

#include <optional>
#include <string_view>

#include "app/icons/icon_kind.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {

// Title and optional subtitle stacked; an empty subtitle still adds a label.
void dialog_header_titles(std::string_view title, std::optional<std::string_view> subtitle);
// The heading row of a dialog; an empty subtitle shows the title alone.
void dialog_header(IconKind icon, Rgba icon_colour, std::string_view title, std::string_view subtitle);
// Fill of the heading tile: the icon colour mixed 86 % toward the window fill.
Rgba dialog_header_tile(Rgba icon_colour);

}  // namespace varnwick
