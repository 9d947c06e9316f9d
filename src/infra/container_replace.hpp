#pragma once
// The last check before an archive is replaced by its rewritten copy: the
// rewrite took a while, and a change another program made to the old file
// meanwhile must not be silently lost. The new file is written beside the
// old one (platform safe_write) and the check runs right before the rename.
// Disk images have their own (infra/disk_images/image_replace.hpp).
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

}  // namespace varnwick
