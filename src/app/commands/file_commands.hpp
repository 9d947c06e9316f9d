#pragma once
// Handlers of the commands that act on the entry under the cursor or on the
// marked entries, or make new items in the current folder: open, view, edit,
// rename, new folder, new file, delete and the checksum. Most of them only
// open a dialog; the dialog checks the answer and queues the work.
#include <optional>
#include <string>

#include "domain/command.hpp"

namespace varnwick {

struct App;
struct Panel;
class WindowControl;

// What the file and transfer commands read of the panes.
struct CommandScope {
    Panel* tab = nullptr;      // the active pane's current tab
    std::string folder;        // its location (empty: This PC)
    std::string other_folder;  // the other pane's folder; empty when there is none
    // The archive file when the current folder lies inside an editable archive.
    std::optional<std::string> editable_archive;
};

// The scope as the App shows it now.
CommandScope command_scope(App& app);

// The text a location is shown with: servers by their display address.
std::string shown_location_text(const std::string& location);

// "This action is not available yet": the refusal of the commands whose
// windows do not exist in this build.
std::string not_available_yet_text();

// True when the command is one of this group (and was handled).
bool run_file_command(App& app, const CommandScope& scope, const Command& command, WindowControl& window);

}  // namespace varnwick
