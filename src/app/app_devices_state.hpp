#pragma once
// The application object's servers and devices: the servers in use with the
// saved connections' keyring work, and the connected C64 Ultimate devices
// with what their windows and menus keep between frames.
#include <memory>
#include <vector>

#include "app/connect/server_book.hpp"

namespace varnwick {

struct UltimateEndpoint;
struct DiskSet;
struct UltimateUiState;
struct UltimateJoystickRead;
struct LiveWindow;
struct UltimateExit;

struct AppDevices {
    AppDevices();
    ~AppDevices();
    AppDevices(const AppDevices&) = delete;
    AppDevices& operator=(const AppDevices&) = delete;

    // Servers in use and the saved connections' keyring work.
    ServerBook servers;
    // Connected C64 Ultimate devices in connection order, their disk sets,
    // and the state kept while its action runs after its dialog closed.
    std::vector<UltimateEndpoint> ultimate_devices;
    std::vector<DiskSet> disk_sets;
    std::shared_ptr<UltimateUiState> ultimate_kept;
    // The one open live view of a device.
    std::shared_ptr<LiveWindow> live_window;
    // The pane device menu's joystick read while the menu shows it.
    std::shared_ptr<UltimateJoystickRead> ultimate_joystick_read;
    // The close held back until the device's work has ended (ultimate_exit.hpp).
    std::shared_ptr<UltimateExit> ultimate_exit;
};

}  // namespace varnwick
