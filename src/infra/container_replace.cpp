/*
 * Guards the update of an archive in place: the file's size and modification time are recorded,
 * the file is locked, and the new content is written through a replacing write that compares the
 * recorded state again at its end. The guard made by the hold step is what the write step checks
 * against, so the hold must come first.
 */
#include "infra/container_replace.hpp"

#include <algorithm>

#include "domain/message.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error archive_changed() { return Error(ErrorKind::Other, msg("Archive changed during update")); }

}  // namespace

Status archive_check_unchanged(const ArchiveReplaceGuard& guard) {
    if (guard.cancel.is_cancelled()) return cancelled_error();
    auto meta = platform::stat_path(guard.path, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    // A link now standing at the path counts as a change too, since links are not followed.
    if (meta->is_link() || meta->size != guard.size || meta->modified != guard.modified) return archive_changed();
    return {};
}

Result<HeldArchive> archive_hold_for_update(const std::string& path, const CancelFlag& cancel) {
    auto meta = platform::stat_path(path, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    if (meta->is_link()) return Error(ErrorKind::Other, msg("Cannot update a linked archive"));
    HeldArchive held;
    // Recorded before the file is opened, so a swap between the two steps shows up in the check
    // below.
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
        // The check comes after the content, so changes made during a long write are noticed too.
        if (Status s = write_content(fd); !s) return s;
        return archive_check_unchanged(held.guard);
    });
}

}  // namespace varnwick
