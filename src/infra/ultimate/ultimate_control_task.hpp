#pragma once
// The one background action of the C64 Ultimate dialog: a command goes to a
// thread "ultimate-control", its result comes back over a channel that the
// window looks into once per frame without waiting.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "infra/ultimate/ultimate_control.hpp"

namespace varnwick {

struct UltimateControlTask {
    Receiver<UltimateActionResult> results;
    PendingDriveChange pending;
    // Every command but Refresh: the dialog does not close on Esc meanwhile.
    bool user_action = true;
};

// What the control thread waits for before its command goes out: the live
// view's stream and keyboard of the device, asked on the window thread to
// stop, end here, so that a power-off reaches the device only after them.
using UltimateWaitBefore = std::function<void()>;

// The body of a control thread: waits, runs the command and sends its
// result. A fault inside goes to the crash log and ends the thread without a
// result, which the poll reports as "The Ultimate worker stopped".
using UltimateCommandRun = std::function<UltimateActionResult(const UltimateEndpoint&, const UltimateCommand&,
                                                              const std::atomic<bool>& stop)>;
void ultimate_control_task_main(const UltimateEndpoint& endpoint, const UltimateCommand& command,
                                const std::atomic<bool>& stop, const UltimateWaitBefore& wait_before,
                                const UltimateCommandRun& run, const Sender<UltimateActionResult>& results);

// The drive change a command makes, for the disk sets.
PendingDriveChange ultimate_pending_drive_change(const UltimateCommand& command);

}  // namespace varnwick
