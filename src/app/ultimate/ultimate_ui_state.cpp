/*
 * Runs one device command at a time on a worker thread and brings its result back to the interface
 * state. Starting clears the old messages and keeps the channel's receiving end in `task`; the
 * worker sends through the other end and asks for a repaint. Polling in a later frame takes the
 * result, updates the disk sets and fills notice or error. A set `task` is what marks the state as
 * running.
 */
#include "app/ultimate/ultimate_ui_state.hpp"

#include <memory>
#include <utility>

#include "app/language.hpp"
#include "infra/ultimate/ultimate_workers.hpp"

namespace varnwick {

std::string ultimate_busy_text() { return std::string(tr("Finish the current Ultimate action first.")); }

bool ultimate_state_busy(const UltimateUiState& state) {
    return state.task.has_value() || state.pending_confirmation.has_value();
}

void ultimate_start_control_task(UltimateUiState& state, const RepaintNotifier& repaint, UltimateCommand command,
                                 UltimateWaitBefore wait_before) {
    if (state.task || !state.selected || *state.selected >= state.devices.size()) return;
    // A copy, so the worker does not depend on the interface's device list.
    UltimateEndpoint endpoint = state.devices[*state.selected];
    auto channel = make_channel<UltimateActionResult>();
    PendingDriveChange pending = ultimate_pending_drive_change(command);
    const bool user_action = !std::holds_alternative<UltimateRefresh>(command);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const UltimateWorkerKind kind{std::holds_alternative<UltimateFreezeToCrt>(command), stop};
    state.status.reset();
    state.notice = UltimateNotice{};
    state.error.reset();
    // Taken out beforehand: arguments are evaluated in no fixed order, so the lambda's move could
    // empty `endpoint` first.
    std::shared_ptr<UltimateClient> client = endpoint.client;
    auto started = ultimate_spawn_worker(
        "ultimate-control", std::move(client), kind,
        [sender = std::move(channel.sender), endpoint = std::move(endpoint), command = std::move(command), stop,
         wait_before = std::move(wait_before), repaint] {
            const UltimateCommandRun run = [](const UltimateEndpoint& e, const UltimateCommand& c,
                                              const std::atomic<bool>& s) { return ultimate_run_command(e, c, &s); };
            ultimate_control_task_main(endpoint, command, *stop, wait_before, run, sender);
            // Comes after the task has run, so the frame it wakes can find the result.
            repaint.request();
        });
    // `task` stays empty, so another action can start at once.
    if (!started.ok()) {
        state.error = word(started.error().message);
        return;
    }
    state.task = UltimateControlTask{std::move(channel.receiver), std::move(pending), user_action};
    repaint.request();
}

void ultimate_poll_control_task(UltimateUiState& state, std::vector<DiskSet>& disk_sets) {
    if (!state.task) return;
    UltimateActionResult result;
    switch (state.task->results.try_recv(result)) {
        case RecvStatus::Empty: return;
        case RecvStatus::Disconnected:
            state.task.reset();
            state.error = std::string(tr("The Ultimate worker stopped"));
            return;
        case RecvStatus::Value: break;
    }
    // Has to be moved out before the reset destroys the task.
    PendingDriveChange pending = std::move(state.task->pending);
    state.task.reset();
    if (state.selected && *state.selected < state.devices.size()) {
        const auto& device = state.devices[*state.selected].client;
        disk_sets_apply_result(disk_sets, device, pending, result.outcome.ok(), state.pending_disk_set,
                               result.status ? &*result.status : nullptr);
    }
    if (result.outcome.ok()) {
        state.notice = std::move(result.outcome).value();
    } else {
        state.error = word(result.outcome.error());
    }
    state.status = std::move(result.status);
}

}  // namespace varnwick
