#pragma once
// The "Find duplicate media" window: folder and media kinds, the scan and its
// progress, the groups page by page with the copy to keep, the choice of what
// happens to the other copies, their review, the skipped items and undo.
namespace varnwick {

struct App;
struct DuplicatesDialog;
struct DialogKeys;
class WindowControl;
enum class DialogEnding;

// One frame of the window, its review or its skipped list. Esc closes the
// innermost of them; while a worker runs the window stays (a scan is asked to
// stop) until the worker has answered.
// Opens the window on the active tab's folder when it is a local folder
// (else with an empty folder), replacing whatever dialog was open.
void open_duplicates_window(App& app);
// An exit asked for while a worker runs: a scan is asked to stop.
void duplicates_cancel_scan(DuplicatesDialog& dialog);

DialogEnding duplicates_dialog_frame(App& app, DuplicatesDialog& dialog, const DialogKeys& keys,
                                     float available_width, float available_height, WindowControl& window);

}  // namespace varnwick
