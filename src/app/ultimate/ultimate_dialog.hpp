#pragma once
// The C64 Ultimate dialog: choose a device, see its drives and firmware, run,
// play or mount the file chosen in a pane, edit and start a disk set, press
// the menu button or reset with a confirmation; and the small progress window
// of a command started from a pane.
#include "app/dialogs/dialog_slot.hpp"

namespace varnwick {

struct App;
class WindowControl;

DialogEnding ultimate_dialog_frame(App& app, UltimateDialog& dialog, const DialogKeys& keys, float width, float height,
                                   WindowControl& window);

}  // namespace varnwick
