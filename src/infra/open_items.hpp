#pragma once
// The three launchers of the commands that hand a local path to another
// program: the desktop's default application or file manager, a terminal in
// a folder, and the editor command. Each returns at once, without waiting for
// the started program; failures come back as texts for a notification.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

// Opens the path with the desktop's default application; a folder opens in
// the desktop's file manager.
Status fsops_open_in_explorer(const std::string& path);

// A terminal in the folder. A path inside an archive or disk image opens the
// terminal in the folder that holds the container; anything that is not a
// folder gives "Open a folder first" (NotADirectory).
Status fsops_open_terminal_here(const std::string& path);

// The editor command (the "editor" setting, or a program the caller chose)
// on the file, started in the file's folder. An empty command uses $VISUAL or
// $EDITOR in a terminal, else the desktop's default application.
Status fsops_open_with_editor(std::string_view command, const std::string& file);

}  // namespace varnwick
