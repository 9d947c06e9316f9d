#pragma once
// Moving local items: a rename that never replaces where the file system
// allows it, else a copy followed by deleting the source. Every item moved
// onto a free name leaves an undo record.
#include <vector>

#include "core/queue.hpp"
#include "infra/fsops/copy.hpp"

namespace varnwick {

// Ok("Moved: {n} items[, existing skipped: {k}]") or the first error.
JobOutcome fsops_move(const std::vector<CopyPair>& pairs, bool overwrite, JobProgress& progress);

}  // namespace varnwick
