#pragma once
// The Find files dialog: opened by the Find files command, drawn once per
// frame while the dialog slot holds it, and carrying out what its body asks.
#include "app/dialogs/dialog_slot.hpp"
#include "app/find/find_state.hpp"

namespace varnwick {

struct App;
class WindowControl;

// The Find files command: the kept state (or a new one) with the roots of
// the active tab, put into the dialog slot.
void open_find_dialog(App& app);

DialogEnding find_dialog_frame(App& app, FindDialog& dialog, const DialogKeys& keys, float screen_width,
                               float screen_height, WindowControl& window);

// Carries out one action of the body; true while the dialog stays open.
bool find_dialog_act(App& app, FindState& state, FindAction action, const RepaintNotifier& repaint);

}  // namespace varnwick
