#pragma once
// The records read from the data objects of a C64 Ultimate's replies. Each
// reader takes a JSON value and gives the record or a reason text without a
// position (the caller puts it into "Invalid Ultimate response: {}").
// Members are matched by exact name; unnamed members are skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/result.hpp"

namespace varnwick {

template <class T>
using RecordResult = Result<T, std::string>;

struct Version {
    std::string version;
};

struct DeviceInfo {
    std::string product;
    std::string firmware_version;
    std::optional<std::string> fpga_version;
    std::optional<std::string> core_version;
    std::optional<std::string> git_commit_hash;
};

struct DriveData {
    bool enabled = false;
    std::optional<std::uint8_t> bus_id;
    std::optional<std::string> image_file;
    std::optional<std::string> image_path;
};

// The drive list keeps raw JSON values: drive_list_record.hpp.
struct DriveList;

struct IecPartition {
    std::uint8_t id = 0;
    std::string path;
};

struct IecStatus {
    std::optional<bool> enabled;
    std::optional<std::uint8_t> bus_id;
    std::optional<std::string> type;
    std::optional<std::string> last_error;
    std::vector<IecPartition> partitions;
};

struct PrinterStatus {
    std::optional<bool> enabled;
    std::optional<std::uint8_t> bus_id;
};

struct JoystickSetting {
    std::string current;
    std::vector<std::string> values;
};

// The image-in-use reading of the drive list: every member of every element,
// whatever the device calls it.
struct DrivePartition {
    std::string path;
};

struct DriveReport {
    std::optional<std::string> image_file;
    std::optional<std::string> image_path;
    std::optional<std::vector<DrivePartition>> partitions;
};

struct DriveReports {
    // Per element, its drives in ascending byte order of their names.
    std::vector<std::vector<std::pair<std::string, DriveReport>>> drives;
};

RecordResult<Version> read_version(const nlohmann::json& value);
RecordResult<DeviceInfo> read_device_info(const nlohmann::json& value);
RecordResult<IecStatus> read_iec_status(const nlohmann::json& value);
RecordResult<PrinterStatus> read_printer_status(const nlohmann::json& value);
RecordResult<JoystickSetting> read_joystick_setting(const nlohmann::json& value);
RecordResult<DriveReports> read_drive_reports(const nlohmann::json& value);

}  // namespace varnwick
