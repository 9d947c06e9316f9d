#pragma once
// The joystick mode reads of the pane's device menu: the slot the open menu
// shows, and the reader threads the application joins once they end.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/worker.hpp"
#include "infra/ultimate/device_records.hpp"

namespace varnwick {

struct UltimateJoystickRead {
    std::mutex lock;
    bool done = false;
    std::optional<JoystickSetting> setting;
    std::string error;
};

struct UltimateReaderThread {
    WorkerThread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

}  // namespace varnwick
