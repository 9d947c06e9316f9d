#pragma once
// The last check before a local disk image is replaced by the copy an import
// wrote: the import took a while, and a change another program made to the
// image meanwhile must not be silently lost. The new image is written beside
// the old one (platform safe_write) and the check runs right before the
// rename, as for archives (infra/container_replace.hpp).
#include <cstdint>
#include <span>
#include <string>

#include "core/queue.hpp"
#include "domain/result.hpp"
#include "platform/held_file.hpp"

namespace varnwick {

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
