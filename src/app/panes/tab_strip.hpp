#pragma once
// A pane's strip of tabs: scrolling, the current tab, closing, the new-tab
// button and the list of all tabs.
#include "app/panes/pane_state.hpp"
#include "app/panes/tab_strip_layout.hpp"

namespace varnwick {

// Draws the strip over y0 … y0 + 34 of the region and collects the tab
// requests of this frame; `tab_strip_apply` then changes the tab list.
void tab_strip_show(const ImRect& region, PaneState& pane, const PaneInputs& in, PaneOutput& out,
                    TabRequests& requests);
void tab_strip_apply(PaneState& pane, const TabRequests& requests, PaneOutput& out);

}  // namespace varnwick
