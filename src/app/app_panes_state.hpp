#pragma once
// The application object's panes: both sides' tabs, which side is active,
// the services their panels list through, and the quick view that may stand
// in for one of them.
#include <array>
#include <memory>

#include "app/panes/pane_tabs.hpp"
#include "infra/services/file_services.hpp"

namespace varnwick {

struct QuickViewState;

struct AppPanes {
    AppPanes();
    ~AppPanes();
    AppPanes(const AppPanes&) = delete;
    AppPanes& operator=(const AppPanes&) = delete;

    // Index 0 left, 1 right.
    std::array<PaneState, 2> panes;
    unsigned active_side = 0;
    FileServices services;
    // Quick view replaces the pane on `quick_view_side` while on.
    std::unique_ptr<QuickViewState> quick_view;
    unsigned quick_view_side = 1;
};

}  // namespace varnwick
