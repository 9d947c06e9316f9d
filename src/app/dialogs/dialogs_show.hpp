#pragma once
// The dialog dispatcher: once per frame it takes the dialog out of the slot,
// shows it, acts on its answer and puts it back, lets its successor take the
// slot, or closes it.
namespace varnwick {

struct App;
class WindowControl;
struct FrameInfo;

void dialogs_show(App& app, WindowControl& window, const FrameInfo& frame);

}  // namespace varnwick
