/*
 * Forms the body of the control thread and works out which drive change a command stands for. The
 * thread body waits if told to, runs the command through the function it was given and sends the
 * result, strictly in that order.
 */
#include "infra/ultimate/ultimate_control_task.hpp"

#include <exception>
#include <memory>

#include "core/worker.hpp"

namespace varnwick {

PendingDriveChange ultimate_pending_drive_change(const UltimateCommand& command) {
    if (const auto* e = std::get_if<UltimateEject>(&command)) return DriveChangeDrive{e->drive};
    if (const auto* s = std::get_if<UltimateSendFile>(&command)) {
        if (s->target == UltimateTarget::MountDriveA) return DriveChangeDrive{UltimateDrive::A};
        if (s->target == UltimateTarget::MountDriveB) return DriveChangeDrive{UltimateDrive::B};
    }
    // Only a power-off counts here; reset and reboot fall through to no change, as do sends to a
    // target other than a drive.
    if (const auto* m = std::get_if<UltimateMachine>(&command))
        if (m->action == MachineAction::PowerOff) return DriveChangePowerOff{};
    if (const auto* m = std::get_if<UltimateMountDeviceImage>(&command))
        return DriveChangeMount{m->path, m->expected, m->drive};
    return DriveChangeNone{};
}

namespace {

// The crash log's report of a fault that ended a control thread.
void report_fault(std::string_view what) { report_worker_failure("ultimate-control", what); }

}  // namespace

void ultimate_control_task_main(const UltimateEndpoint& endpoint, const UltimateCommand& command,
                                const std::atomic<bool>& stop, const UltimateWaitBefore& wait_before,
                                const UltimateCommandRun& run, const Sender<UltimateActionResult>& results) {
    // An exception leaving a thread's function would terminate the whole program, so both handlers
    // stop it here.
    try {
        // The wait may be left empty, as calling an empty std::function throws; run is not tested
        // and must be set.
        if (wait_before) wait_before();
        results.send(run(endpoint, command, stop));
    } catch (const std::exception& e) {
        report_fault(e.what());
    } catch (...) {
        report_fault("unknown exception");
    }
}

}  // namespace varnwick
