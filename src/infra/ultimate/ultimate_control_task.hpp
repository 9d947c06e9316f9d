#pragma once
// The state behind the C64 Ultimate dialog and the one background action it
// may run: a command goes to a thread "ultimate-control", its result comes
// back over a channel that the window looks into once per frame without
// waiting. Commands of one state never overlap on the device.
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

struct UltimateUiState {
    std::optional<std::size_t> selected;
    std::optional<UltimateStatus> status;
    std::optional<UltimateControlTask> task;
    std::vector<UltimateEndpoint> devices;
    std::optional<std::string> pending_file;
    std::optional<PendingDiskSet> pending_disk_set;
    std::optional<std::string> error;
    UltimateNotice notice;
    // Started from a pane: a small progress window, then a toast.
    bool pane_command = false;
    bool refresh_request = false;
    bool writable = false;
    bool information = false;
    std::optional<MachineAction> pending_confirmation;
};

// "Finish the current Ultimate action first." in the interface language.
std::string ultimate_busy_text();

// Whether a new action must be refused (a task runs or a confirmation waits).
bool ultimate_state_busy(const UltimateUiState& state);

// Starts the command on its own thread, or drops it when a task runs or no
// device is selected (callers check first and say why). The thread is one of
// the program's device workers (ultimate_workers.hpp).
void ultimate_start_control_task(UltimateUiState& state, const RepaintNotifier& repaint, UltimateCommand command,
                                 UltimateWaitBefore wait_before = {});

// The body of a control thread: waits, runs the command and sends its
// result. A fault inside goes to the crash log and ends the thread without a
// result, which the poll reports as "The Ultimate worker stopped".
using UltimateCommandRun = std::function<UltimateActionResult(const UltimateEndpoint&, const UltimateCommand&,
                                                              const std::atomic<bool>& stop)>;
void ultimate_control_task_main(const UltimateEndpoint& endpoint, const UltimateCommand& command,
                                const std::atomic<bool>& stop, const UltimateWaitBefore& wait_before,
                                const UltimateCommandRun& run, const Sender<UltimateActionResult>& results);


// Never blocks. Applies an arrived result to the state and to the disk sets
// of the selected device.
void ultimate_poll_control_task(UltimateUiState& state, std::vector<DiskSet>& disk_sets);

// The drive change a command makes, for the disk sets.
PendingDriveChange ultimate_pending_drive_change(const UltimateCommand& command);

}  // namespace varnwick
