#pragma once
// The bottom 40 px of a pane: how many items the list shows, what is selected
// and how large it is, whether a listing runs, the total size of the listed
// files and the free space of the volume.
#include "app/panes/pane_state.hpp"

namespace varnwick {

// Visible entries that are not "..".
std::size_t status_visible_count(const Panel& tab);

// Sum of the sizes of every selected entry of the tab, shown or hidden by the
// filter; the selection keeps it up to date as marks change.
std::uint64_t status_selected_bytes(const Panel& tab);

void status_line_show(const ImRect& region, const Panel& tab);

}  // namespace varnwick
