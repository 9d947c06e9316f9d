#pragma once
// The menu bar across the top of the main window: the facts its menus read,
// the bar itself, and what the frame does with the menus' answers.
#include <optional>

#include "app/menus/main_menus.hpp"
#include "domain/remote.hpp"

namespace varnwick {

struct App;

// The facts of the active tab and the application the menus read.
MenuBarContext menubar_context(const App& app);

// The bar's window over the strip at the top (`height` points high) with the
// six menus, opening one when the keyboard asked for it. The rows' answers
// land in `out`.
void menubar_show(App& app, float height, MenuBarOutput& out);

// What the frame does with the answers right after the bar: a sort request
// sorts the active tab, flipped search flags reach every tab and the settings
// file, and the commands join the pending list.
void menubar_apply(App& app, MenuBarOutput out);

}  // namespace varnwick
