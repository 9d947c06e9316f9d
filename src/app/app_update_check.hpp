#pragma once
// The Help menu's update check as the interface sees it: at most one check
// at a time, its outcome as a notification, and a newer release's page
// opened in the browser.
namespace varnwick {

struct App;

// Starts a check of the settings' release listing unless one runs.
void start_update_check(App& app);

// Takes the running check's outcome once it is there (each frame).
void take_update_check(App& app);

bool update_check_idle(const App& app);

}  // namespace varnwick
