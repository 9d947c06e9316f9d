#pragma once
// Closing the program while the C64 Ultimate side still works. A freeze that
// is under way is asked to stop and puts the C64 back as it was; the program
// shows that it waits for it and, after a while, offers to quit anyway with
// a warning. The live view's recording ends and its keys and stream are
// stopped. No device's reply is waited for beyond a short bound: then the
// device's requests are abandoned and the program closes.
#include <optional>

namespace varnwick {

struct App;
struct AppDevices;
class WindowControl;

struct UltimateExit {
    double asked_at = 0;  // window clock of the close request
    // Since when no freeze runs any more (the rest then gets a short bound).
    std::optional<double> machine_free_at;
    std::optional<double> abandoned_at;  // the devices' requests were abandoned
    bool quit_now = false;               // the user chose to quit before the C64 was back
    bool done = false;                   // the close that was asked for now goes through
};

// Seconds a freeze may take to put the C64 back before "Quit now" is offered.
inline constexpr double kUltimateExitOfferQuit = 10.0;
// Seconds the device's other work gets to end on its own, and then to end
// after its requests were abandoned.
inline constexpr double kUltimateExitPolite = 1.0;
inline constexpr double kUltimateExitAbandoned = 2.0;

// Asked by the close judge when nothing else kept the window: true when the
// close is held back (cancelled) because device work still runs; it starts
// stopping that work.
bool ultimate_exit_holds_close(AppDevices& app, WindowControl& window);

// Each frame: joins the device workers that ended; while a close is held
// back, shows what it waits for and asks for the close once all ended.
void ultimate_exit_frame(App& app, WindowControl& window);

// When the window closes for good: whatever still runs is stopped and
// waited for within a short bound.
void ultimate_exit_shutdown(AppDevices& app);

}  // namespace varnwick
