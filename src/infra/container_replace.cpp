#include "infra/container_replace.hpp"

#include <algorithm>

#include "domain/language.hpp"
#include "infra/d64/format.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error archive_changed() { return Error(ErrorKind::Other, "Archive changed during update"); }

Error image_changed() {
    return Error(ErrorKind::Other, std::string(tr("The D64 image changed during the import. Retry the operation.",
                                                  "Образ D64 изменился во время копирования. Повторите операцию.")));
}

}  // namespace

Status archive_check_unchanged(const ArchiveReplaceGuard& guard) {
    if (guard.cancel.is_cancelled()) return cancelled_error();
    auto meta = platform::stat_path(guard.path, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    if (meta->is_link() || meta->size != guard.size || meta->modified != guard.modified) return archive_changed();
    return {};
}

Result<HeldArchive> archive_hold_for_update(const std::string& path, const CancelFlag& cancel) {
    auto meta = platform::stat_path(path, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    if (meta->is_link()) return Error(ErrorKind::Other, "Cannot update a linked archive");
    HeldArchive held;
    held.guard = ArchiveReplaceGuard{cancel, path, meta->size, meta->modified};
    auto lock = platform::open_read_locked(path);
    if (!lock) return std::move(lock).take_error();
    held.lock = std::move(*lock);
    // The file locked must be the one whose state was recorded.
    if (Status s = archive_check_unchanged(held.guard); !s) return std::move(s).take_error();
    return held;
}

Status safe_write_archive_edit(const HeldArchive& held, const platform::ContentWriter& write_content) {
    platform::SafeWriteOptions options;
    options.replace_allowed = true;
    options.create_folder = false;
    options.flush = true;
    return platform::safe_write(held.guard.path, options, [&](int fd) -> Status {
        if (Status s = write_content(fd); !s) return s;
        return archive_check_unchanged(held.guard);
    });
}

Error d64_image_read_only_error() {
    return Error(ErrorKind::PermissionDenied,
                 std::string(tr("The D64 image is read-only.", "Образ D64 недоступен для записи.")));
}

Status safe_replace_check_d64(const D64ReplaceGuard& guard) {
    if (guard.progress && guard.progress->cancel.is_cancelled()) return cancelled_error();
    auto writable = guard.held->writable();
    if (!writable) return std::move(writable).take_error();
    if (!*writable) return d64_image_read_only_error();
    auto now = guard.held->read_all(kMaxD64ImageSize + 1);
    if (!now) return std::move(now).take_error();
    const bool same_bytes = std::equal(now->begin(), now->end(), guard.snapshot.begin(), guard.snapshot.end());
    auto found = platform::file_identity(guard.path, platform::Follow::No);
    if (!found) return std::move(found).take_error();
    if (!same_bytes || *found != guard.held->identity()) return image_changed();
    return {};
}

Status safe_write_d64_import(const std::string& target, std::span<const std::uint8_t> bytes,
                             const D64ReplaceGuard& guard) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::safe_write(target, platform::SafeWriteOptions::d64_import(), [&](int fd) -> Status {
        if (Status s = platform::write_all(fd, data); !s) return s;
        return safe_replace_check_d64(guard);
    });
}

}  // namespace varnwick
