#pragma once
// The strip along the bottom of the main window with one button per function
// key; a click runs the command the key is bound to, as pressing it would.
#include "domain/command.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace varnwick {

inline constexpr float kFKeyBarHeight = 52.0f;

// Draws the bar as the area "fkeys" over `bar` (the full window width, 52 px
// high) and appends the command of a clicked slot to `pending`.
void fkey_bar_show(const ImRect& bar, bool show_hidden, bool two_panes, std::vector<Command>& pending);

}  // namespace varnwick
