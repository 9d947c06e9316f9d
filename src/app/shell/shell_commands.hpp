#pragma once
// The commands that hand items to the desktop: the file manager, the
// terminal, the desktop menu of items, a folder or a place, the "New" menu
// and the properties view. They run after the command checks, which refuse
// most of them on servers and inside archives.
#include "domain/command.hpp"

namespace varnwick {

struct App;

// True when the command is one of this group (and was handled).
bool run_shell_command(App& app, const Command& command);

// Draws the open desktop menu, "New" menu and properties view (top level of
// the frame) and acts on their answers.
void shell_views_frame(App& app);

}  // namespace varnwick
