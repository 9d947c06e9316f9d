#pragma once
// Pane targets, refresh and the App's accessors: which tab is current, which
// folder an operation starts from and goes to, and how the tabs that show a
// changed folder are reloaded.
#include <string>
#include <vector>

namespace varnwick {

struct App;
struct DispatchContext;

// A copy of the active tab's location (empty: This PC).
std::string active_folder(const App& app);

// Reloads the current tab of each shown pane and marks every other tab stale.
void refresh_all_tabs(App& app);

// The active tab's cursor step, page and view for the shortcut dispatcher.
void fill_keyboard_context(const App& app, DispatchContext& context);

// Removes the marks of the active pane's current tab.
void clear_active_selection(App& app);

// Reloads (visible) or marks stale (hidden) every tab that shows one of the
// folders, a path list, or This PC.
void refresh_tabs_showing(App& app, const std::vector<std::string>& folders);

}  // namespace varnwick
