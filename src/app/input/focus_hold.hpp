#pragma once
// Typed input waits while the keyboard focus is on its way to a text field.
//
// A field asks for the keyboard (a dialog's name field as the dialog opens,
// the path field) in one frame; the toolkit moves the focus there when the
// next frame starts and drops the characters of the frame in which the field
// becomes active. Keys typed in between, however the window system splits
// them into frames, belong to that field: they wait, in their order, until
// it has the keyboard.

#include "app/input/input_frame.hpp"

namespace varnwick {

// True while a focus request made by code has not yet reached its field in
// the current toolkit context (call between frames).
bool keyboard_focus_moving();

// Holds the whole frame's input behind what already waits while the focus
// moves; true when it held. Never holds more than a few frames in a row, so
// that a field asking for the keyboard in every frame cannot starve the input.
bool hold_while_focus_moves(InputFrame& input);

}  // namespace varnwick
