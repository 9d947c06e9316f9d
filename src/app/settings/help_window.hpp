#pragma once
// The keyboard help window: the current chords of the commands and the
// fixed keys, with what they do, and the way to the shortcut editor.
#include <string>
#include <vector>

#include "domain/shortcuts.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
enum class DialogEnding;

// The rows the window lists: the commands with a chord, then the fixed keys.
std::vector<ShortcutHelpRow> help_window_rows();

// One frame of the window; F1 again, Escape or Close end it, "Change
// shortcuts…" replaces it with the settings window at the keyboard page.
DialogEnding help_dialog_frame(App& app, const DialogKeys& keys, float screen_width, float screen_height);

}  // namespace varnwick
