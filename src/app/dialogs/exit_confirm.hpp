#pragma once
// The exit confirmation: asked when the window is closed while operations are
// queued or running. "Abort and exit" cancels them all and lets the window
// close once none is left; "Stay" only closes the dialog.
#include <cstddef>

#include "app/dialogs/dialog_slot.hpp"

namespace varnwick {

enum class QuitAnswer { None, Stay, Abort };

// One frame of the dialog with the number of unfinished operations (queued
// ones, plus one when a job runs). Abort wins over Stay; Escape and the close
// button count as Stay.
QuitAnswer exit_confirm_frame(std::size_t unfinished, const DialogKeys& keys, float available_width);

// "Unfinished operations: {}" in the interface language.
std::string unfinished_operations_text(std::size_t unfinished);

}  // namespace varnwick
