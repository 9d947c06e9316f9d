#pragma once
// The toolkit keeps one pointer position and one state per mouse button per
// frame. Events that arrive within one frame (a slow frame, a loaded machine)
// are therefore handed over in steps: the pointer where a button goes down or
// up, the transition in a frame of its own, moves after it in the next; keys
// and text after a pointer step behind it. So a press is taken where it happened,
// a press, moves and release make a drag, and text typed after a click goes
// to the field clicked.

#include "app/input/input_frame.hpp"

namespace varnwick {

// True while a window or popup shown in the last frame cannot take the
// pointer yet (the toolkit hides an auto-sized window in its first frame
// while it measures it; call between frames).
bool toolkit_windows_settling();

// Keeps the frame's events up to the first one that must wait for a later
// frame and moves the rest to the front of `input.later`, due in the next
// frame; `input.pointer` becomes the position after the events kept. A
// button transition waits until the toolkit saw the pointer where it
// happened in the frame before (after a drag, for one frame more); a press
// waits while `windows_settling` (a few frames at most) and after a key
// pressed in the same frame, whose command may open what it lands on. True
// when events wait.
bool hold_pointer_steps(InputFrame& input, bool windows_settling);

}  // namespace varnwick
