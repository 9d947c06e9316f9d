#pragma once
// The viewer: the modal dialog that shows one previewed file as read-only
// text, hex bytes with PETSCII, a cartridge's header and packets, or a
// picture with fit and zoom.
#include <memory>

#include "app/viewers/preview_job.hpp"

namespace varnwick {

class WindowControl;
struct DialogKeys;
enum class DialogEnding;

// The photo viewer's zoom steps: "−" divides by 1.25 down to 0.1, "+"
// multiplies up to 4.0; both turn "Fit" off.
void photo_zoom_out(PreviewJob& job);
void photo_zoom_in(PreviewJob& job);
// The scale a picture of w × h is drawn at in an area of the given size.
float photo_scale(const PreviewJob& job, float picture_w, float picture_h, float area_w, float area_h);

// One frame: takes the worker's answer, draws, and closes on F3, F10,
// Escape, the frame's close button or the footer's Close.
DialogEnding preview_dialog_show(PreviewJob& job, const DialogKeys& keys, float screen_width, float screen_height,
                                 WindowControl& window);

}  // namespace varnwick
