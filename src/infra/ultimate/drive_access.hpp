#pragma once
// What the disk image checks need of a C64 Ultimate: the drive status as the
// device reports it now (its `drives` reply, every entry under its own name)
// and the client's session lock. The HTTP client serves both; until a client
// is wired in, every check is refused, so no image is ever rewritten unchecked.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/mounted_paths.hpp"
#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {

class UltimateClient;

// One element of the reply's `drives` array: drive name → what it reports,
// in ascending byte order of the names.
using DriveReportElement = std::map<std::string, DriveImageReport>;

using FloppyDrive = UltimateDrive;

// A floppy drive as the drive list reports it.
struct FloppyDriveState {
    std::optional<std::string> image_file;
    std::optional<std::string> image_path;
    std::optional<std::uint8_t> bus_id;
    bool enabled = false;
};

// One element of the drive list: its `a` and `b` members, when present and not null.
struct FloppySlots {
    std::optional<FloppyDriveState> a, b;
};

class UltimateDriveAccess {
public:
    virtual ~UltimateDriveAccess() = default;
    // GET drives; a failure is the whole text the user sees ("Ultimate HTTP
    // request failed: …", "Invalid Ultimate response: …").
    virtual Result<std::vector<DriveReportElement>, Message> read_drives(UltimateClient& client) = 0;
    // GET drives read as the drive list.
    virtual Result<std::vector<FloppySlots>, Message> read_floppies(UltimateClient& client) = 0;
    // PUT drives/{a|b}:mount with type (the extension in lower case),
    // mode=readonly and image=path; nothing, or the request's failure text.
    virtual std::optional<Message> mount_read_only(UltimateClient& client, FloppyDrive drive,
                                                       const std::string& path) = 0;
    // The client's session lock, held until the returned value is released.
    virtual Result<std::shared_ptr<void>, Message> lock_session(UltimateClient& client) = 0;
};

std::shared_ptr<UltimateDriveAccess> ultimate_drive_access();
// Replaces the access for the whole process; nothing restores the refusing
// default but another call with nullptr.
void ultimate_set_drive_access(std::shared_ptr<UltimateDriveAccess> access);

}  // namespace varnwick
