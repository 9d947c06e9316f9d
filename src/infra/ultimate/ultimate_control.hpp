#pragma once
// One action on a connected C64 Ultimate and what comes back from it: the
// requests it makes, its message for the user and the fresh status snapshot
// read afterwards. Runs synchronously; the control task puts it on a thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "domain/message.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/device_records.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"
#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {

// One connected device. Copies share the client, which is also the device's
// identity for disk sets.
struct UltimateEndpoint {
    RemoteServer server;
    std::string name;
    std::shared_ptr<UltimateClient> client;
    std::uint16_t http_port = 0;
};

// "{name} ({host}:{port})", or "{host}:{port}" when the name is empty or the
// host itself.
std::string ultimate_endpoint_label(const UltimateEndpoint& endpoint);

struct UltimateSwapJoysticks {
    std::string mode;
};
struct UltimateRefresh {};
struct UltimateFreezeToCrt {
    std::string destination;
};
struct UltimateSid {
    SidControl control = SidControl::Stop;
};
struct UltimateMachine {
    MachineAction action = MachineAction::Reset;
};
struct UltimateEject {
    UltimateDrive drive = UltimateDrive::A;
};
struct UltimateSendFile {
    UltimateMediaSource source;
    UltimateTarget target = UltimateTarget::RunProgram;
    bool writable = false;
};
struct UltimateMountDeviceImage {
    std::string path;
    std::optional<std::string> expected;
    UltimateDrive drive = UltimateDrive::A;
};

// The variant order is the command's number.
using UltimateCommand = std::variant<UltimateSwapJoysticks, UltimateRefresh, UltimateFreezeToCrt, UltimateSid,
                                     UltimateMachine, UltimateEject, UltimateSendFile, UltimateMountDeviceImage>;

// The snapshot read after a command; each request keeps its own outcome.
struct UltimateStatus {
    Result<UltimateDriveStatus, Message> drives{Message()};
    Result<std::optional<std::string>, Message> cartridge{Message()};
    Result<DeviceInfo, Message> info{Message()};
    Result<Version, Message> version{Message()};
};

struct UltimateNoticeText {
    Message text;
};
// The power-off went out but no whole reply came back: the device may be off.
struct UltimatePowerOffUnconfirmed {};
using UltimateNotice = std::variant<std::monostate, UltimateNoticeText, UltimatePowerOffUnconfirmed>;

struct UltimateActionResult {
    Result<UltimateNotice, Message> outcome{UltimateNotice{}};
    std::optional<UltimateStatus> status;
};

// The four snapshot requests in their order: drives, cartridge, info, version.
UltimateStatus ultimate_read_status(const UltimateClient& client);

// Performs the command and reads the snapshot where the command takes one.
// Its texts are messages the interface words. `stop` set
// while a freeze runs ends it early, the C64 put back all the same.
UltimateActionResult ultimate_run_command(const UltimateEndpoint& endpoint, const UltimateCommand& command,
                                          const std::atomic<bool>* stop = nullptr);

// "Drive A" / "Drive B".
Message ultimate_drive_name(UltimateDrive drive);

}  // namespace varnwick
