#pragma once
// The single requests of a C64 Ultimate's control interface: version, info,
// drives and their summary, configuration items, joystick swap, machine
// actions, eject, streams and memory reads. Each blocks until its reply is
// judged; failures are messages the interface words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/device_records.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

template <class T>
using UltimateResult = Result<T, Message>;

enum class MachineAction : std::uint8_t { Reset, Reboot, PowerOff, MenuButton };
enum class UltimateDrive : std::uint8_t { A, B };

struct UltimateDriveEntry {
    std::string image_file;
    std::string image_path;
    std::optional<std::uint8_t> bus_id;
    UltimateDrive drive = UltimateDrive::A;
    bool enabled = false;
};

struct UltimateDriveStatus {
    std::vector<UltimateDriveEntry> drives;
    std::optional<IecStatus> iec;
    std::optional<bool> printer_enabled;
    std::optional<std::uint8_t> printer_bus_id;
};

UltimateResult<Version> ultimate_get_version(const UltimateClient& client);
UltimateResult<DeviceInfo> ultimate_get_info(const UltimateClient& client);
UltimateResult<DriveList> ultimate_get_drives(const UltimateClient& client);
UltimateResult<UltimateDriveStatus> ultimate_get_drive_status(const UltimateClient& client);
// The reply object without "errors" of an encoded configuration path.
UltimateResult<nlohmann::json> ultimate_get_config(const UltimateClient& client, std::string_view path);
UltimateResult<JoystickSetting> ultimate_get_joystick_setting(const UltimateClient& client);
// Nothing when the device reports no cartridge (an empty text).
UltimateResult<std::optional<std::string>> ultimate_get_cartridge_setting(const UltimateClient& client);
UltimateResult<bool> ultimate_set_joystick_swap(const UltimateClient& client, std::string_view mode);
// True only for a power off whose reply did not arrive whole.
UltimateResult<bool> ultimate_machine_action(UltimateClient& client, MachineAction action);
UltimateResult<bool> ultimate_eject(UltimateClient& client, UltimateDrive drive);
// Start when a receiver ("192.168.1.20:11000") is given, else stop.
Result<void, UltimateRequestError> ultimate_stream_control(const UltimateClient& client, std::string_view stream,
                                                           std::optional<std::string> receiver);
// Exactly `count` bytes from the C64's memory.
UltimateResult<std::vector<std::uint8_t>> ultimate_read_memory(const UltimateClient& client, std::uint16_t address,
                                                 std::size_t count);

}  // namespace varnwick
