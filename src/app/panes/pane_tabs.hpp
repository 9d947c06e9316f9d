#pragma once
// One pane's tabs as the application object keeps them between frames.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/panel.hpp"

namespace varnwick {

// One pane: its tabs (never empty) and which is current.
struct PaneState {
    std::vector<Panel> tabs;
    std::size_t current = 0;
    std::optional<std::size_t> revealed;  // the tab last scrolled into view by the tab strip
    float tab_scroll = 0;
};

}  // namespace varnwick
