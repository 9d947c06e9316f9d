#pragma once
// Draws the quick view into the inactive pane: a title card with the item's
// name and summary, the picture, text, D64 directory, error or the item's
// header, a spinner while content is on its way, and the shortcut footer.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/quickview/quick_view.hpp"

namespace varnwick {

// One frame: the bookkeeping of the state, then the drawing.
void quick_view_show(QuickViewState& state, const ImRect& rect, const Panel& panel, WindowControl& window);

// The title card's subtitle: the cached info of the current item, else its
// type (folders) or size.
std::string quick_view_subtitle(const QuickViewState& state);

}  // namespace varnwick
