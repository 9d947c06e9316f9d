#pragma once
// One file pane in one frame: its tab strip, the toolbar row with the
// breadcrumb, the file list of the current tab and the status line. Nothing
// runs from here: what the user asked for comes back as commands.
#include "app/panes/pane_state.hpp"

namespace varnwick {

PaneOutput pane_show(const ImRect& region, PaneState& pane, const PaneInputs& in);

}  // namespace varnwick
