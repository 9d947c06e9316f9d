/*
 * Sends questions and commands to the device as HTTP requests through an UltimateClient and turns
 * the replies into typed records or failures. Record reads share one path: get_data performs the
 * request and judges the reply, then get_record runs a reader over the JSON. The joystick and
 * cartridge settings start from the raw JSON and pick one item out of it. Commands go through
 * ultimate_put_command, with machine actions and ejects holding the session lock around it. Stream
 * control and memory reads build their own requests because they set their own time-outs.
 */
#include "infra/ultimate/ultimate_requests.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "infra/ultimate/device_json.hpp"
#include "infra/ultimate/drive_list_record.hpp"

namespace varnwick {
namespace {

// Already percent-encoded, since get_data puts a path into the request unchanged. Decoded, the
// last two parts are the keys looked up in the reply.
constexpr std::string_view kJoystickPath = "configs/U64%20Specific%20Settings/Joystick%20Swapper";
constexpr std::string_view kCartridgePath = "configs/C64%20and%20Cartridge%20Settings/Cartridge";

UltimateResult<nlohmann::json> get_data(const UltimateClient& client, std::string_view path) {
    UltimateHttpRequest request;
    request.path = std::string(path);
    return ultimate_read_record_reply(client.perform(request));
}

// A request or reply error passes through as it came, while the error of a record the reader
// rejects is first wrapped by ultimate_decode_json.
template <class T, class Reader>
UltimateResult<T> get_record(const UltimateClient& client, std::string_view path, Reader read) {
    auto data = get_data(client, path);
    if (!data.ok()) return data.error();
    auto record = read(*data);
    if (!record.ok()) return ultimate_decode_json(Message::outside(record.error()));
    return std::move(record).value();
}

const char* drive_letter(UltimateDrive d) { return d == UltimateDrive::A ? "a" : "b"; }

// A drive without an image gets empty strings, so absent and empty names look the same from here
// on; a missing bus id stays absent.
void add_drive(UltimateDriveStatus& status, const DriveData& d, UltimateDrive which) {
    status.drives.push_back({d.image_file.value_or(""), d.image_path.value_or(""), d.bus_id, which, d.enabled});
}

}  // namespace

UltimateResult<Version> ultimate_get_version(const UltimateClient& client) {
    return get_record<Version>(client, "version", read_version);
}

UltimateResult<DeviceInfo> ultimate_get_info(const UltimateClient& client) {
    return get_record<DeviceInfo>(client, "info", read_device_info);
}

UltimateResult<DriveList> ultimate_get_drives(const UltimateClient& client) {
    return get_record<DriveList>(client, "drives", read_drive_list);
}

UltimateResult<UltimateDriveStatus> ultimate_get_drive_status(const UltimateClient& client) {
    auto list = ultimate_get_drives(client);
    if (!list.ok()) return list.error();
    UltimateDriveStatus status;
    // Drives accumulate in reply order, A before B within a slot, while a later slot's IEC status
    // replaces an earlier one.
    for (const auto& slot : list->drives) {
        if (slot.iec) {
            auto iec = read_iec_status(*slot.iec);
            // An unreadable IEC part becomes absent instead of failing the whole status, so the
            // drives are still reported.
            status.iec = iec.ok() ? std::optional<IecStatus>(std::move(iec).value()) : std::nullopt;
        }
        if (slot.printer) {
            auto printer = read_printer_status(*slot.printer);
            if (printer.ok()) {
                status.printer_enabled = printer->enabled;
                status.printer_bus_id = printer->bus_id;
            } else {
                status.printer_enabled.reset();
            }
        }
        if (slot.a) add_drive(status, *slot.a, UltimateDrive::A);
        if (slot.b) add_drive(status, *slot.b, UltimateDrive::B);
    }
    return status;
}

UltimateResult<nlohmann::json> ultimate_get_config(const UltimateClient& client, std::string_view path) {
    return get_data(client, path);
}

UltimateResult<JoystickSetting> ultimate_get_joystick_setting(const UltimateClient& client) {
    auto data = ultimate_get_config(client, kJoystickPath);
    if (!data.ok()) return data.error();
    // Stays JSON null when the category or the item is missing; the reader judges that case too,
    // and its failure becomes one message whatever the reason.
    nlohmann::json item;
    auto category = data->find("U64 Specific Settings");
    if (category != data->end() && category->is_object()) {
        auto it = category->find("Joystick Swapper");
        if (it != category->end()) item = *it;
    }
    auto setting = read_joystick_setting(item);
    if (!setting.ok()) return msg("Joystick port settings are unavailable.");
    return std::move(setting).value();
}

UltimateResult<std::optional<std::string>> ultimate_get_cartridge_setting(const UltimateClient& client) {
    auto data = ultimate_get_config(client, kCartridgePath);
    if (!data.ok()) return data.error();
    const auto pointer = nlohmann::json::json_pointer("/C64 and Cartridge Settings/Cartridge/current");
    // The contains check has to come first: on a non-const value, operator[] with a pointer can
    // insert a missing key instead of reporting it.
    if (!data->contains(pointer) || !(*data)[pointer].is_string())
        return msg("The Ultimate did not report the configured cartridge setting.");
    auto text = (*data)[pointer].get<std::string>();
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

UltimateResult<bool> ultimate_set_joystick_swap(const UltimateClient& client, std::string_view mode) {
    // Only these four modes go on, so the space is the one character the loop has to encode: "WASD
    // Port 1" becomes "WASD%20Port%201".
    if (mode != "Normal" && mode != "Swapped" && mode != "WASD Port 1" && mode != "WASD Port 2")
        return msg("Unknown joystick mode.");
    std::string encoded;
    for (char c : mode) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    auto r = ultimate_put_command(client, fmt::format("{}?value={}", kJoystickPath, encoded), false);
    if (!r.ok()) return r.error();
    return true;
}

UltimateResult<bool> ultimate_machine_action(UltimateClient& client, MachineAction action) {
    // The guard lives until the return, so the command and the sid_loaded change after it happen
    // under one session lock.
    auto guard = ultimate_lock_session(client);
    if (!guard.ok()) return guard.error();
    const char* path = action == MachineAction::Reset      ? "machine:reset"
                       : action == MachineAction::Reboot   ? "machine:reboot"
                       : action == MachineAction::PowerOff ? "machine:poweroff"
                                                           : "machine:menu_button";
    // Power off alone passes true, as the machine may go dark before its reply is whole; the
    // return value tells the caller when that happened.
    auto r = ultimate_put_command(client, path, action == MachineAction::PowerOff);
    if (!r.ok()) return r.error();
    // Cleared only after the command succeeded, and not for the menu button.
    if (action != MachineAction::MenuButton) client.sid_loaded() = false;
    return r->no_complete_reply;
}

UltimateResult<bool> ultimate_eject(UltimateClient& client, UltimateDrive drive) {
    auto guard = ultimate_lock_session(client);
    if (!guard.ok()) return guard.error();
    auto r = ultimate_put_command(client, fmt::format("drives/{}:remove", drive_letter(drive)), false);
    if (!r.ok()) return r.error();
    return true;
}

Result<void, UltimateRequestError> ultimate_stream_control(const UltimateClient& client, std::string_view stream,
                                                           std::optional<std::string> receiver) {
    UltimateHttpRequest request;
    request.method = UltimateHttpRequest::Method::Put;
    // Both texts go into the path as given, so the caller must pass ones that need no encoding.
    request.path = receiver ? fmt::format("streams/{}:start?ip={}", stream, *receiver)
                            : fmt::format("streams/{}:stop", stream);
    request.timeouts = UltimateTimeouts{Millis(10000), Millis(5000), Millis(4000), Millis(4000)};
    return ultimate_read_reply(client.perform(request));
}

UltimateResult<std::vector<std::uint8_t>> ultimate_read_memory(const UltimateClient& client, std::uint16_t address,
                                                 std::size_t count) {
    UltimateHttpRequest request;
    // The address is four hex digits and the length decimal: 1024 bytes from 0x400 give
    // "address=0400&length=1024".
    request.path = fmt::format("machine:readmem?address={:04x}&length={}", address, count);
    request.timeouts.whole = Millis(3000);
    // One byte of room beyond the request, 257 for 256, lets an overlong body show up in the size
    // check below.
    request.body_limit = count + 1;
    auto o = client.perform(request);
    // The order picks the most telling message: no HTTP status at all, then a refusal by status,
    // then a transfer that broke after a good status.
    if (o.failure && o.status == 0) return o.failure->description;
    if (o.status < 200 || o.status > 299) return msg("Cannot read C64 memory at ${:04X} (HTTP {}).", address, o.status);
    if (o.failure) return o.failure->description;
    if (o.body.size() != count) return msg("Incomplete C64 memory at ${:04X}.", address);
    return std::vector<std::uint8_t>(o.body.begin(), o.body.end());
}

}  // namespace varnwick
