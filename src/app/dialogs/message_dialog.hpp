#pragma once
// The message dialog: a heading, a text and "OK". It only closes; whoever
// opened it has already acted.
#include "app/dialogs/dialog_slot.hpp"

namespace varnwick {

// One frame of the dialog: Close when answered (OK, Enter, Escape, or the
// close button clicked in the frame before), else Keep.
DialogEnding message_dialog_frame(const MessageDialog& dialog, const DialogKeys& keys, float available_width);

}  // namespace varnwick
