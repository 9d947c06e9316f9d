#pragma once
// Handlers of the commands that move around, mark entries, manage tabs and
// panes, switch view settings and open the program's own windows.
#include "domain/command.hpp"

namespace varnwick {

struct App;
class WindowControl;

// True when the command is one of this group (and was handled).
bool run_navigation_command(App& app, const Command& command, WindowControl& window);

}  // namespace varnwick
