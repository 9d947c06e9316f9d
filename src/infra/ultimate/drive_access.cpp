/*
 * Keeps the process-wide UltimateDriveAccess behind one mutex: ultimate_set_drive_access replaces
 * it, and ultimate_drive_access returns shared ownership of it, creating a refusing default when
 * none is set.
 */
#include "infra/ultimate/drive_access.hpp"

#include <mutex>

namespace varnwick {
namespace {

Message no_device_check() {
    return msg("Connect via Ctrl+K → Ultimate so the mounted drives can be checked before editing this D64.");
}

// Each call fails with the same message and leaves the client untouched.
class RefusingDriveAccess final : public UltimateDriveAccess {
public:
    Result<std::vector<DriveReportElement>, Message> read_drives(UltimateClient&) override {
        return no_device_check();
    }
    Result<std::vector<FloppySlots>, Message> read_floppies(UltimateClient&) override {
        return no_device_check();
    }
    std::optional<Message> mount_read_only(UltimateClient&, FloppyDrive, const std::string&) override {
        return no_device_check();
    }
    Result<std::shared_ptr<void>, Message> lock_session(UltimateClient&) override {
        return no_device_check();
    }
};

std::mutex access_mutex;
// Callers hold access_mutex for as long as they use the returned reference.
std::shared_ptr<UltimateDriveAccess>& current_access() {
    static std::shared_ptr<UltimateDriveAccess> access;
    return access;
}

}  // namespace

std::shared_ptr<UltimateDriveAccess> ultimate_drive_access() {
    std::lock_guard lock(access_mutex);
    // Created on demand, so passing null to the setter brings the refusal back at the next call.
    if (!current_access()) current_access() = std::make_shared<RefusingDriveAccess>();
    return current_access();
}

void ultimate_set_drive_access(std::shared_ptr<UltimateDriveAccess> access) {
    std::lock_guard lock(access_mutex);
    current_access() = std::move(access);
}

}  // namespace varnwick
