/*
 * Implements the drive access interface with the device's HTTP requests, turning its JSON records
 * into the plain types the interface uses. Each call works on the client it is handed, and the
 * object keeps no state of its own. Request errors pass through to the caller.
 */
#include "infra/ultimate/http_drive_access.hpp"

#include <utility>

#include "infra/ultimate/device_records.hpp"
#include "infra/ultimate/drive_list_record.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"
#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {
namespace {

// Keeps a drive without a partition list apart from one with an empty list: the first stays
// nullopt, the second becomes an empty vector.
DriveImageReport image_report(const DriveReport& report) {
    DriveImageReport out{report.image_file, report.image_path, std::nullopt};
    if (report.partitions) {
        std::vector<std::string> folders;
        folders.reserve(report.partitions->size());
        for (const auto& partition : *report.partitions) folders.push_back(partition.path);
        out.partitions = std::move(folders);
    }
    return out;
}

FloppyDriveState floppy_state(const DriveData& data) {
    return FloppyDriveState{data.image_file, data.image_path, data.bus_id, data.enabled};
}

class HttpDriveAccess final : public UltimateDriveAccess {
public:
    Result<std::vector<DriveReportElement>, Message> read_drives(UltimateClient& client) override {
        auto data = ultimate_get_config(client, "drives");
        if (!data) return data.error();
        auto reports = read_drive_reports(*data);
        // A reply that arrived but does not read as drive reports becomes a JSON decoding error,
        // with the reader's text marked as coming from outside.
        if (!reports) return ultimate_decode_json(Message::outside(reports.error()));
        std::vector<DriveReportElement> elements;
        elements.reserve(reports->drives.size());
        for (const auto& element : reports->drives) {
            DriveReportElement named;
            for (const auto& [name, report] : element) named.emplace(name, image_report(report));
            elements.push_back(std::move(named));
        }
        return elements;
    }

    // Yields one entry per list element, even when it has neither floppy drive, so positions match
    // the device's list. The raw IEC and printer values are not looked at.
    Result<std::vector<FloppySlots>, Message> read_floppies(UltimateClient& client) override {
        auto list = ultimate_get_drives(client);
        if (!list) return list.error();
        std::vector<FloppySlots> slots;
        slots.reserve(list->drives.size());
        for (const auto& element : list->drives) {
            FloppySlots floppy;
            if (element.a) floppy.a = floppy_state(*element.a);
            if (element.b) floppy.b = floppy_state(*element.b);
            slots.push_back(std::move(floppy));
        }
        return slots;
    }

    std::optional<Message> mount_read_only(UltimateClient& client, FloppyDrive drive,
                                               const std::string& path) override {
        // Every value other than A selects drive B.
        const UltimateTarget target = drive == FloppyDrive::A ? UltimateTarget::MountDriveA : UltimateTarget::MountDriveB;
        auto sent = ultimate_send_media(client, target, false, UltimateDeviceFile{path});
        if (!sent) return sent.error();
        return std::nullopt;
    }

    Result<std::shared_ptr<void>, Message> lock_session(UltimateClient& client) override {
        auto guard = ultimate_lock_session(client);
        if (!guard) return guard.error();
        // The guard moves to the heap behind a void pointer, so callers need not know its type.
        // The shared pointer remembers how to destroy it, and dropping the last copy ends the
        // guard.
        return std::shared_ptr<void>(std::make_shared<UltimateSessionGuard>(std::move(guard).value()));
    }
};

}  // namespace

std::shared_ptr<UltimateDriveAccess> ultimate_http_drive_access() { return std::make_shared<HttpDriveAccess>(); }

}  // namespace varnwick
