#pragma once
// A web link as a line of text: accent coloured, underlined while hovered,
// with the hand pointer. The caller opens the target when it was clicked.
#include <string_view>

namespace varnwick {

// True when clicked in this frame; the target shows as the tooltip.
bool hyperlink(std::string_view text, std::string_view target, float size = 13.5f);

}  // namespace varnwick
