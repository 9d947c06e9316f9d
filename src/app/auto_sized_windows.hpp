#pragma once
// Windows that take the size of their content (dialogs, pop-ups, menus,
// drop-down lists, tooltips) take it a frame late: the toolkit sizes a window
// from what the frame before laid out in it. Content that grew or shrank
// without any input (a tooltip's text that changed under a still pointer, a
// menu whose entries changed) needs that next frame at once, or the window
// stays cut off until the pointer moves.
struct ImGuiWindow;

namespace varnwick {

// Whether what the window laid out in this frame differs in size from what
// it was sized for (the toolkit's own measure of it).
bool content_size_changed(const ImGuiWindow* window);

// After the frame's windows are laid out: asks for another frame when any
// window drawn in it that takes its content's size must change its size.
void request_frame_for_resized_windows();

}  // namespace varnwick
