/*
 * Answers for places inside disk images and passes everything else to the archive backend it
 * wraps. Listing, metadata and size requests first try disk_image_split. An image with no member
 * named is a folder when listed, but an ordinary file of the wrapped backend when its metadata or
 * size is asked for.
 */
#include "infra/disk_images/disk_image_backend.hpp"

#include "infra/disk_images/disk_image_io.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

class Backend final : public ArchiveBackend {
public:
    explicit Backend(std::shared_ptr<const ArchiveBackend> archives) : archives_(std::move(archives)) {}

    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        return archives_->archive_split_path(location);
    }

    Result<std::vector<FileEntry>> archive_list_folder(const Location& location,
                                                       const CancelFlag& cancel) const override {
        auto split = disk_image_split(location);
        if (!split) return archives_->archive_list_folder(location, cancel);
        // Only the image itself can be listed; its members hold no further entries.
        if (!split->member.empty()) return platform::error_from_errno(ENOTDIR);
        return d64_list_folder(split->image, location, cancel);
    }

    std::optional<EntryInfo> archive_path_metadata(const Location& location) const override {
        auto split = disk_image_split(location);
        if (!split || split->member.empty()) return archives_->archive_path_metadata(location);
        auto info = d64_member_metadata(split->image, split->member);
        // The return type has no room for a cause, so a failed read looks like a missing member
        // here, while archive_member_size passes the error on.
        if (!info) return std::nullopt;
        return *info;
    }

    Result<std::uint64_t> archive_member_size(const Location& location) const override {
        auto split = disk_image_split(location);
        if (!split || split->member.empty()) return archives_->archive_member_size(location);
        auto info = d64_member_metadata(split->image, split->member);
        if (!info) return std::move(info).take_error();
        return info->size;
    }

    std::optional<ArchivePath> archive_editable_target(const Location& location) const override {
        return archives_->archive_editable_target(location);
    }

private:
    // Must not be null, as the methods call through it unchecked.
    std::shared_ptr<const ArchiveBackend> archives_;
};

}  // namespace

std::shared_ptr<const ArchiveBackend> disk_image_backend_new(std::shared_ptr<const ArchiveBackend> archives) {
    return std::make_shared<Backend>(std::move(archives));
}

}  // namespace varnwick
