#pragma once
// The command executor: runs one Command against the application object,
// after the checks that depend on where the current tab is.
#include "domain/command.hpp"

namespace varnwick {

struct App;
class WindowControl;
struct FolderFacts;

void execute_command(App& app, Command command, WindowControl& window);

// Takes the whole pending list (leaving it empty) and runs it in issue order.
// Gives whether any command ran.
bool run_pending_commands(App& app, WindowControl& window);

// What the refusal checks know about a location.
FolderFacts folder_facts_of(const App& app, const std::string& location);

}  // namespace varnwick
