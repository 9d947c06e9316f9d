#pragma once
// A stand-in for the device's drive status in the disk image tests: the
// `drives` reply is set by the test, every session lock is counted, and the
// client object is only an identity that nothing dereferences.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "infra/ultimate/drive_access.hpp"

namespace varnwick::testing {

class FakeDriveAccess final : public UltimateDriveAccess {
public:
    Result<std::vector<DriveReportElement>, std::string> read_drives(UltimateClient&) override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (on_read) on_read();
        if (failure) return *failure;
        return drives;
    }
    Result<std::shared_ptr<void>, std::string> lock_session(UltimateClient&) override {
        std::lock_guard lock(mutex_);
        ++locks;
        held = true;
        return std::shared_ptr<void>(nullptr, [this](void*) { held = false; });
    }
    // Drive A holds `file` in `folder`; drive B is empty.
    void mount_in_a(const std::string& file, const std::string& folder) {
        std::lock_guard lock(mutex_);
        drives = {{{"a", DriveImageReport{file, folder, std::nullopt}},
                   {"b", DriveImageReport{std::string(), std::string(), std::nullopt}}}};
    }
    void eject_all() { mount_in_a("", ""); }

    std::vector<DriveReportElement> drives;
    std::optional<std::string> failure;
    std::function<void()> on_read;  // runs while the device is being asked
    int reads = 0;
    int locks = 0;
    std::atomic<bool> held{false};

private:
    std::mutex mutex_;
};

// A client identity for the FTP session; the fake access never touches it.
inline std::shared_ptr<UltimateClient> fake_ultimate_client() {
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<UltimateClient>(owner, reinterpret_cast<UltimateClient*>(owner.get()));
}

// Installs a fake for the life of a test and puts the refusing default back.
class FakeDriveAccessScope {
public:
    FakeDriveAccessScope() : access(std::make_shared<FakeDriveAccess>()) { ultimate_set_drive_access(access); }
    ~FakeDriveAccessScope() { ultimate_set_drive_access(nullptr); }
    std::shared_ptr<FakeDriveAccess> access;
};

}  // namespace varnwick::testing
