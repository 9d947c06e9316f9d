#pragma once
// The state behind the C64 Ultimate dialog and the one background action it
// may run (ultimate_control_task.hpp). Commands of one state never overlap on
// the device.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/repaint.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "infra/ultimate/ultimate_control_task.hpp"

namespace varnwick {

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
// the program's device workers (infra/ultimate/ultimate_workers.hpp).
void ultimate_start_control_task(UltimateUiState& state, const RepaintNotifier& repaint, UltimateCommand command,
                                 UltimateWaitBefore wait_before = {});

// Never blocks. Applies an arrived result to the state and to the disk sets
// of the selected device.
void ultimate_poll_control_task(UltimateUiState& state, std::vector<DiskSet>& disk_sets);

}  // namespace varnwick
