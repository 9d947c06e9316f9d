#pragma once
// The settings window: a searchable list of sections beside the page of the
// current one. There is no Apply: whatever a page changes takes effect in
// the same frame (shortcuts, theme, language, the panes' flags) and is
// saved; a change still in progress (a slider held, a field being typed in)
// is saved once it ends.
#include <optional>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "domain/settings_search.hpp"

namespace varnwick {

struct App;
struct InputFrame;
struct SettingsDialog;
struct DialogKeys;
enum class DialogEnding;

// Replaces whatever dialog is open with the settings window at `section`.
void open_settings_dialog(App& app, SettingsSection section);

// One frame of the window (the state in the dialog slot).
DialogEnding settings_dialog_frame(App& app, SettingsDialog& dialog, const DialogKeys& keys, float screen_width,
                                   float screen_height);

// Between frames: while the keyboard page records a chord, the frame's keys,
// clipboard chords and typed text (also those waiting for a later frame) are
// the recording's alone; the first chord among them is kept for the window.
void settings_take_recorded_chord(App& app, InputFrame& input);

// Where a named control of the window was drawn in the last frame (screen
// coordinates), so that a script or test can point at it as a hand would.
std::optional<std::pair<ImVec2, ImVec2>> settings_control_rect(std::string_view key);

}  // namespace varnwick
