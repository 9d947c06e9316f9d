#pragma once
// The last check before an archive or a disk image is replaced by its
// rewritten copy: the rewrite took a while, and a change another program
// made to the old file meanwhile must not be silently lost. Both kinds write
// the new file beside the old one (platform safe_write) and run their check
// right before the rename.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "domain/result.hpp"
#include "platform/held_file.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {

// An archive as its edit found it: size and modification time, links not followed.
struct ArchiveReplaceGuard {
    CancelFlag cancel;
    std::string path;
    std::uint64_t size = 0;
    platform::TimeSpec modified;
};
// "Archive changed during update" when the archive is no longer as found.
Status archive_check_unchanged(const ArchiveReplaceGuard& guard);

// A local disk image held open and locked by the import for its whole run,
// with the bytes it read when it began.
struct D64ReplaceGuard {
    const JobProgress* progress = nullptr;
    const platform::HeldFile* held = nullptr;
    std::span<const std::uint8_t> snapshot;
    std::string path;
};

// "The D64 image is read-only." (permission denied).
Error d64_image_read_only_error();

// Cancelled; the held image read-only; its bytes or the file under its
// name differ from what the import began with ("The D64 image changed during
// the import. Retry the operation.").
Status safe_replace_check_d64(const D64ReplaceGuard& guard);

// Writes `bytes` as the new image: temporary file, the guard's check,
// flushed, then the rename; the image keeps its mode and owner.
Status safe_write_d64_import(const std::string& target, std::span<const std::uint8_t> bytes,
                             const D64ReplaceGuard& guard);

}  // namespace varnwick
