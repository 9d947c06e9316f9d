#pragma once
// A centred, fixed-width dialog window with a close button, used until the
// animated dialog frame is available to these dialogs.
#include <string>

namespace varnwick {

// Begins the window; always pair with end_plain_dialog().
void begin_plain_dialog(const char* id, float width);
void end_plain_dialog();

// A heading in the dialog's heading style.
void plain_dialog_heading(const std::string& title, const std::string& subtitle);

}  // namespace varnwick
