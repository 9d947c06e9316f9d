/*
 * Writes a new D64 image in place of the old one, provided the old one is still what the import
 * first read. safe_write_d64_import writes the bytes and then runs safe_replace_check_d64 from
 * inside the write callback, so an error from the check fails the write.
 */
#include "infra/disk_images/image_replace.hpp"

#include <algorithm>

#include "domain/message.hpp"
#include "infra/d64/format.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error image_changed() {
    return Error(ErrorKind::Other, msg("The D64 image changed during the import. Retry the operation."));
}

}  // namespace

Error d64_image_read_only_error() {
    return Error(ErrorKind::PermissionDenied, msg("The D64 image is read-only."));
}

Status safe_replace_check_d64(const D64ReplaceGuard& guard) {
    if (guard.progress && guard.progress->cancel.is_cancelled()) return cancelled_error();
    auto writable = guard.held->writable();
    if (!writable) return std::move(writable).take_error();
    if (!*writable) return d64_image_read_only_error();
    // One byte more than the largest image, so an image that has grown past that size still reads
    // as longer than the snapshot.
    auto now = guard.held->read_all(kMaxD64ImageSize + 1);
    if (!now) return std::move(now).take_error();
    const bool same_bytes = std::equal(now->begin(), now->end(), guard.snapshot.begin(), guard.snapshot.end());
    auto found = platform::file_identity(guard.path, platform::Follow::No);
    if (!found) return std::move(found).take_error();
    // Equal bytes are not enough: another file put under the same name has a different identity
    // and counts as a change.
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
