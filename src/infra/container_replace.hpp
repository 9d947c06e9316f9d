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
#include "platform/safe_replace.hpp"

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

// The archive as an edit finds it when it begins, held under a shared lock
// until the edit ends so that programs that lock cannot write it meanwhile
// (a lock held for writing elsewhere refuses the edit at once). An archive
// that is a link is refused: "Cannot update a linked archive".
struct HeldArchive {
    ArchiveReplaceGuard guard;
    platform::Fd lock;
};
Result<HeldArchive> archive_hold_for_update(const std::string& path, const CancelFlag& cancel);

// The new content of a held archive: written by `write_content` into a
// temporary file beside it, the guard checked, flushed, then renamed over
// it; the archive keeps its mode and owner. A read-only archive is refused
// with permission denied. On any failure the archive stays byte for byte as
// it was and the temporary file is gone.
Status safe_write_archive_edit(const HeldArchive& held, const platform::ContentWriter& write_content);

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
