#pragma once
// The state behind the C64 Ultimate dialog and the one background action it
// may run: a command goes to a thread "ultimate-control", its result comes
// back over a channel that the window looks into once per frame without
// waiting. Commands of one state never overlap on the device.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "infra/ultimate/ultimate_control.hpp"

namespace varnwick {

struct UltimateControlTask {
    Receiver<UltimateActionResult> results;
    PendingDriveChange pending;
    // Kept only where the exit path must wait for the thread; else detached.
    std::optional<WorkerThread> thread;
    // Every command but Refresh: the dialog does not close on Esc meanwhile.
    bool user_action = true;
};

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
// device is selected (callers check first and say why).
void ultimate_start_control_task(UltimateUiState& state, const RepaintNotifier& repaint, UltimateCommand command);

// Never blocks. Applies an arrived result to the state and to the disk sets
// of the selected device.
void ultimate_poll_control_task(UltimateUiState& state, std::vector<DiskSet>& disk_sets);

// The drive change a command makes, for the disk sets.
PendingDriveChange ultimate_pending_drive_change(const UltimateCommand& command);

}  // namespace varnwick
