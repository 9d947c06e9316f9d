/*
 * Carries out one command against the device and reports what came of it. ultimate_run_command
 * visits the command variant, and the type it holds picks a run overload, which sends the requests
 * and returns a CommandRun: the notice or error, plus whether a status snapshot should follow. The
 * outcome is moved into the result first, then ultimate_read_status fills in the status if asked.
 * An endpoint without a client is answered before any of this and gets no snapshot.
 */
#include "infra/ultimate/ultimate_control.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "infra/ultimate/drive_checks.hpp"
#include "infra/ultimate/freeze_capture.hpp"

namespace varnwick {
namespace {

using Outcome = Result<UltimateNotice, Message>;

UltimateNotice text_notice(Message text) { return UltimateNoticeText{std::move(text)}; }

// The success text is built before the result is known, so on failure it is simply dropped and the
// error passes through unchanged.
Outcome notice_or_error(const Result<void, Message>& r, Message text) {
    if (!r.ok()) return r.error();
    return text_notice(std::move(text));
}

Message machine_text(MachineAction action) {
    switch (action) {
        case MachineAction::Reset:
            return msg("C64 reset command accepted.");
        case MachineAction::Reboot:
            return msg("C64 reboot command accepted.");
        case MachineAction::PowerOff:
            return msg("C64 power-off command accepted.");
        case MachineAction::MenuButton:
            return msg("Ultimate menu button pressed.");
    }
    return {};
}

Message send_text(UltimateTarget target) {
    switch (target) {
        case UltimateTarget::RunProgram:
            return msg("Program started");
        case UltimateTarget::RunCartridge:
            return msg("Cartridge started");
        case UltimateTarget::PlaySid:
            return msg("SID playback started");
        case UltimateTarget::MountDriveA:
        case UltimateTarget::MountDriveB: {
            const auto drive = target == UltimateTarget::MountDriveA ? UltimateDrive::A : UltimateDrive::B;
            return msg("Disk mounted in {}", ultimate_drive_name(drive));
        }
    }
    return {};
}

// The snapshot defaults to true, so an overload that returns only an outcome gets one even when it
// failed. Freeze, SID control and power-off turn it off explicitly.
struct CommandRun {
    Outcome outcome;
    bool snapshot = true;
};

CommandRun run(UltimateClient& client, const UltimateSwapJoysticks& c) {
    auto set = ultimate_set_joystick_swap(client, c.mode);
    if (!set.ok()) return {set.error()};
    // Reads the setting back so that the notice quotes what the device now reports, not the mode
    // that was asked for. If this second request fails, the command reports an error although the
    // change itself was accepted.
    auto back = ultimate_get_joystick_setting(client);
    if (!back.ok()) return {back.error()};
    return {text_notice(msg("Joystick ports: {}", back->current))};
}

// Sends nothing itself: the empty notice leaves the user without a message, and the default
// snapshot flag does the refreshing.
CommandRun run(UltimateClient&, const UltimateRefresh&) { return {UltimateNotice{}}; }

CommandRun run(UltimateClient& client, const UltimateFreezeToCrt& c, const std::atomic<bool>* stop) {
    auto frozen = freeze_to_crt(client, c.destination, stop);
    if (!frozen.ok()) return {frozen.error(), false};
    return {text_notice(msg("Freeze cartridge saved to {}", c.destination)), false};
}

CommandRun run(UltimateClient& client, const UltimateSid& c) {
    auto r = ultimate_sid_control(client, c.control);
    if (!r.ok()) return {r.error(), false};
    return {UltimateNotice{}, false};
}

CommandRun run(UltimateClient& client, const UltimateMachine& c) {
    const bool power_off = c.action == MachineAction::PowerOff;
    auto r = ultimate_machine_action(client, c.action);
    // A power-off skips the snapshot whether it succeeded or failed, while reset and reboot take
    // one in both cases.
    if (!r.ok()) return {r.error(), !power_off};
    if (power_off && *r) return {UltimateNotice{UltimatePowerOffUnconfirmed{}}, false};
    return {text_notice(machine_text(c.action)), !power_off};
}

CommandRun run(UltimateClient& client, const UltimateEject& c) {
    auto r = ultimate_eject(client, c.drive);
    if (!r.ok()) return {r.error()};
    return {text_notice(msg("{} ejected", ultimate_drive_name(c.drive)))};
}

CommandRun run(UltimateClient& client, const UltimateSendFile& c) {
    return {notice_or_error(ultimate_send_file(client, c.target, c.writable, c.source), send_text(c.target))};
}

CommandRun run(UltimateClient& client, const UltimateMountDeviceImage& c) {
    // The test runs opposite to the Result checks above: a value here is the failure message, and
    // an empty return means the image was mounted.
    if (auto failed = ultimate_mount_device_image(client, c.drive, c.expected, c.path)) return {*failed};
    return {UltimateNotice{}};
}

}  // namespace

std::string ultimate_endpoint_label(const UltimateEndpoint& e) {
    // With host "c64" and port 80, the name "Desk" gives "Desk (c64:80)", while an empty name or
    // "c64" gives "c64:80".
    if (e.name.empty() || e.name == e.server.host) return fmt::format("{}:{}", e.server.host, e.http_port);
    return fmt::format("{} ({}:{})", e.name, e.server.host, e.http_port);
}

Message ultimate_drive_name(UltimateDrive drive) {
    return drive == UltimateDrive::A ? msg("Drive A") : msg("Drive B");
}

UltimateStatus ultimate_read_status(const UltimateClient& client) {
    UltimateStatus s;
    // The requests run one after another and none looks at the result before it, so a failed drive
    // query still leaves the other three to be tried.
    s.drives = ultimate_get_drive_status(client);
    s.cartridge = ultimate_get_cartridge_setting(client);
    s.info = ultimate_get_info(client);
    s.version = ultimate_get_version(client);
    return s;
}

UltimateActionResult ultimate_run_command(const UltimateEndpoint& endpoint, const UltimateCommand& command,
                                          const std::atomic<bool>* stop) {
    UltimateActionResult result;
    if (!endpoint.client) {
        result.outcome = msg("The Ultimate is disconnected.");
        return result;
    }
    CommandRun done = std::visit(
        [&](const auto& c) {
            // Only the freeze overload takes the stop flag. Every other command runs to its end
            // even if the flag is set meanwhile.
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, UltimateFreezeToCrt>) {
                return run(*endpoint.client, c, stop);
            } else {
                return run(*endpoint.client, c);
            }
        },
        command);
    result.outcome = std::move(done.outcome);
    // The caller gets the outcome only after these requests have ended too, since both travel in
    // the same result.
    if (done.snapshot) result.status = ultimate_read_status(*endpoint.client);
    return result;
}

}  // namespace varnwick
