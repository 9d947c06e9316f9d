#pragma once
// Handlers of copy, move, the clipboard, paste, the archive commands and undo:
// what the transfer and name dialogs start with, files to and from the
// clipboard, and taking back the last undoable action.
#include "domain/command.hpp"
#include "domain/result.hpp"

namespace varnwick {

namespace platform {
class X11Clipboard;
}

struct App;
struct CommandScope;
struct ClipboardFileList;
class WindowControl;

// True when the command is one of this group (and was handled).
bool run_transfer_command(App& app, const CommandScope& scope, const Command& command, WindowControl& window);

// Paste of a file list into the current folder: the transfer dialog when a
// name would clash, else the job is queued at once; errors are notifications.
void paste_files(App& app, const CommandScope& scope, const ClipboardFileList& files);

// The desktop clipboard, opened on first use and kept for the rest of the
// run (it answers other programs while it owns the clipboard).
Result<platform::X11Clipboard*> desktop_clipboard();

// Ctrl+Z: takes the last undoable action (leaving none) and reverts it.
void undo_last_action(App& app);

}  // namespace varnwick
