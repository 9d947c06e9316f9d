#pragma once
// The tray icon of the running application: present exactly while the
// "tray icon" or "close to tray" setting is on, its clicks handed to the
// frame loop through the inbox. Whether a tray really shows it decides
// whether closing the window may hide it instead.
namespace varnwick {

struct App;

// Once per frame: adds or removes the icon and notes whether it is shown.
void tray_frame(App& app);

}  // namespace varnwick
