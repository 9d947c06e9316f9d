#include "app/app_panes.hpp"

#include "app/app.hpp"

namespace varnwick {

std::string active_folder(const App& app) { return app.active_location; }

void refresh_all_tabs(App&) {}

void clear_active_selection(App&) {}

void refresh_tabs_showing(App&, const std::vector<std::string>&) {}

}  // namespace varnwick
