#pragma once
// Pack: a new archive (ZIP and 7z through our own writers, tar.gz through
// the system library) from local files and folders. The archive is written into a
// temporary file beside the target and takes the target's name only when
// complete; an existing file of that name is never replaced.
#include <cstdint>
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "domain/container_kind.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct PackResult {
    // FIFOs, devices and sockets met in the walk: left out and counted.
    std::uint64_t special_skipped = 0;
    // Member names the format cannot hold (not UTF-8, for 7z): left out.
    std::vector<std::string> unnameable;
};

// Builds `target` from `sources` (walked in order, folders before their
// content, names of one folder in byte order). Links anywhere fail the pack
// ("Cannot archive a link: {}"); the archive being written is never packed
// into itself. Names are passed to the writer as their bytes are; a name the
// format cannot hold leaves its item out. The progress total is the caller's;
// done grows with the data.
Result<PackResult> archive_pack(const std::string& target, ArchiveFormat format,
                                const std::vector<std::string>& sources, JobProgress& progress);

}  // namespace varnwick
