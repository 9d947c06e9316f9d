#pragma once
// The desktop's own programs: its default application for a file or folder
// (xdg-open, which shows a folder in the desktop's file manager), its
// terminal (x-terminal-emulator, else $TERMINAL) and the user's text editor
// ($VISUAL, else $EDITOR, in a terminal; else the default application).
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

// Opens the path with the desktop's default application (a folder in the
// file manager). Returns once the opener started.
Status desktop_open(const std::string& path);

// The terminal program as an argument vector: x-terminal-emulator when it is
// on PATH, else the words of $TERMINAL; nothing when neither exists.
std::optional<std::vector<std::string>> terminal_program();

// Starts the terminal with `folder` as its current folder.
Status open_terminal_in(const std::string& folder);

// The argument vector that opens a file in the user's text editor when no
// editor is set: $VISUAL, else $EDITOR, run inside the terminal; empty when
// neither is set or no terminal exists (the default application is used).
std::vector<std::string> environment_editor_argv(const std::string& file);

}  // namespace varnwick::platform
