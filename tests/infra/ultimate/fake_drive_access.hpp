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
    Result<std::vector<DriveReportElement>, Message> read_drives(UltimateClient&) override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (on_read) on_read();
        if (failure) return Message::outside(*failure);
        return drives;
    }
    Result<std::vector<FloppySlots>, Message> read_floppies(UltimateClient&) override {
        std::lock_guard lock(mutex_);
        ++reads;
        if (failure) return Message::outside(*failure);
        return floppies;
    }
    // Takes the image as the device would, showing its name in upper case,
    // unless the drive is set to keep its old image.
    std::optional<Message> mount_read_only(UltimateClient&, FloppyDrive drive, const std::string& path) override {
        std::lock_guard lock(mutex_);
        mounts.push_back(path);
        mounted_while_held = held;
        if (mount_failure) return Message::outside(*mount_failure);
        if (keeps_old_image || floppies.empty()) return std::nullopt;
        auto& entry = drive == FloppyDrive::A ? floppies[0].a : floppies[0].b;
        if (!entry) return std::nullopt;
        const std::size_t slash = path.rfind('/');
        entry->image_path = path.substr(0, slash + 1);
        entry->image_file.emplace();
        for (char c : path.substr(slash + 1)) entry->image_file->push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
        return std::nullopt;
    }
    Result<std::shared_ptr<void>, Message> lock_session(UltimateClient&) override {
        std::lock_guard lock(mutex_);
        if (lock_failure) return Message::outside(*lock_failure);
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
    std::vector<FloppySlots> floppies;
    std::vector<std::string> mounts;
    std::optional<std::string> mount_failure;
    bool keeps_old_image = false;
    bool mounted_while_held = false;
    std::optional<std::string> failure;
    std::optional<std::string> lock_failure;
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
