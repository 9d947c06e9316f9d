#include "infra/ultimate/ultimate_control_task.hpp"

#include <memory>

#include "domain/language.hpp"

namespace varnwick {

std::string ultimate_busy_text() {
    return std::string(tr("Finish the current Ultimate action first.", "Сначала завершите текущую операцию Ultimate."));
}

bool ultimate_state_busy(const UltimateUiState& state) {
    return state.task.has_value() || state.pending_confirmation.has_value();
}

PendingDriveChange ultimate_pending_drive_change(const UltimateCommand& command) {
    if (const auto* e = std::get_if<UltimateEject>(&command)) return DriveChangeDrive{e->drive};
    if (const auto* s = std::get_if<UltimateSendFile>(&command)) {
        if (s->target == UltimateTarget::MountDriveA) return DriveChangeDrive{UltimateDrive::A};
        if (s->target == UltimateTarget::MountDriveB) return DriveChangeDrive{UltimateDrive::B};
    }
    if (const auto* m = std::get_if<UltimateMachine>(&command))
        if (m->action == MachineAction::PowerOff) return DriveChangePowerOff{};
    if (const auto* m = std::get_if<UltimateMountDeviceImage>(&command))
        return DriveChangeMount{m->path, m->expected, m->drive};
    return DriveChangeNone{};
}

void ultimate_start_control_task(UltimateUiState& state, const RepaintNotifier& repaint, UltimateCommand command) {
    if (state.task || !state.selected || *state.selected >= state.devices.size()) return;
    UltimateEndpoint endpoint = state.devices[*state.selected];
    auto channel = make_channel<UltimateActionResult>();
    PendingDriveChange pending = ultimate_pending_drive_change(command);
    const bool user_action = !std::holds_alternative<UltimateRefresh>(command);
    const bool keep_handle = std::holds_alternative<UltimateFreezeToCrt>(command);
    state.status.reset();
    state.notice = UltimateNotice{};
    state.error.reset();
    auto worker = spawn_worker(
        "ultimate-control", kDefaultWorkerStack,
        [sender = std::move(channel.sender), endpoint = std::move(endpoint), command = std::move(command), repaint] {
            // A fault inside ends the thread without a result: the sender goes
            // with it and the poll reports the worker as stopped.
            try {
                sender.send(ultimate_run_command(endpoint, command));
            } catch (...) {
            }
            repaint.request();
        });
    if (!worker) {
        state.error = worker.error().text;
        return;
    }
    UltimateControlTask task{std::move(channel.receiver), std::move(pending), std::nullopt, user_action};
    if (keep_handle) {
        task.thread = std::move(worker).value();
    } else {
        worker.value().detach();
    }
    state.task = std::move(task);
    repaint.request();
}

void ultimate_poll_control_task(UltimateUiState& state, std::vector<DiskSet>& disk_sets) {
    if (!state.task) return;
    UltimateActionResult result;
    switch (state.task->results.try_recv(result)) {
        case RecvStatus::Empty: return;
        case RecvStatus::Disconnected:
            state.task.reset();
            state.error = std::string(tr("The Ultimate worker stopped", "Поток управления Ultimate остановлен"));
            return;
        case RecvStatus::Value: break;
    }
    PendingDriveChange pending = std::move(state.task->pending);
    if (state.task->thread) state.task->thread->detach();
    state.task.reset();
    if (state.selected && *state.selected < state.devices.size()) {
        const auto& device = state.devices[*state.selected].client;
        disk_sets_apply_result(disk_sets, device, pending, result.outcome.ok(), state.pending_disk_set,
                               result.status ? &*result.status : nullptr);
    }
    if (result.outcome.ok()) {
        state.notice = std::move(result.outcome).value();
    } else {
        state.error = result.outcome.error();
    }
    state.status = std::move(result.status);
}

}  // namespace varnwick
