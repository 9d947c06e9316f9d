#include "app/app_panes.hpp"

#include "app/app.hpp"

namespace varnwick {

void clear_active_selection(App&) {}

void refresh_tabs_showing(App&, const std::vector<std::string>&) {}

}  // namespace varnwick
