#pragma once
// The job threads' bodies for archives: extracting a whole archive into a
// folder, and copying items out of archive folders (F5, and the copy made
// before a member is opened or viewed).
#include "core/job.hpp"
#include "infra/job_worker.hpp"

namespace varnwick {

JobBody job_worker_extract(ExtractJob job);
// A copy whose sources lie inside archives (plain sources among them are
// copied as usual).
JobBody job_worker_archive_copy(CopyJob job);

// Packs the sources into a new archive.
JobBody job_worker_pack(PackJob job);
// The edits of an existing archive (move, save, new file or folder, rename,
// delete, add).
JobBody job_worker_archive_edit(JobKind kind);

// True when the path is an item inside an archive (not the archive itself).
bool job_source_in_archive(const std::string& path);

}  // namespace varnwick
