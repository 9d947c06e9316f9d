#pragma once
// The joystick mode read of the pane's device menu: the slot the open menu
// shows (its reader is one of the device workers, ultimate_workers.hpp).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "infra/ultimate/device_records.hpp"

namespace varnwick {

struct UltimateJoystickRead {
    std::mutex lock;
    bool done = false;
    std::optional<JoystickSetting> setting;
    std::string error;
};

}  // namespace varnwick
