#include "app/app_panes.hpp"

#include "app/app.hpp"
#include "app/input/shortcut_dispatch.hpp"

namespace varnwick {

std::string active_folder(const App& app) { return app.active_location; }

void refresh_all_tabs(App&) {}

void fill_keyboard_context(const App&, DispatchContext& context) {
    context.step = 1;
    context.page = page_items(1, 600.0f, 28.0f);
    context.thumbnail_view = false;
}

void clear_active_selection(App&) {}

void refresh_tabs_showing(App&, const std::vector<std::string>&) {}

}  // namespace varnwick
