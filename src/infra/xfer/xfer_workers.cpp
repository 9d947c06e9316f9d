/*
 * Wraps transfers as job bodies: making a body moves no data, and the matching transfer function
 * runs only when the body is called with its progress.
 */
#include "infra/xfer/xfer_workers.hpp"

#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_move.hpp"

namespace varnwick {

JobBody job_worker_transfer_copy(const CopyJob& job) {
    // Captured by value, since the caller's job may be gone when the body runs.
    return [job](JobProgress& progress) -> JobOutcome {
        // Set before copying starts; the other bodies leave it alone.
        progress.byte_progress = true;
        return xfer_copy(job.sources, job.destination, job.overwrite, progress);
    };
}

JobBody job_worker_transfer_move(const MoveJob& job) {
    return [job](JobProgress& progress) -> JobOutcome {
        return xfer_move(job.sources, job.destination, job.overwrite, progress);
    };
}

JobBody job_worker_transfer_delete(std::vector<std::string> paths) {
    return [paths = std::move(paths)](JobProgress& progress) -> JobOutcome { return xfer_delete(paths, progress); };
}

JobBody job_worker_transfer_undo_move(const UndoMoveJob& job) {
    return [job](JobProgress& progress) -> JobOutcome { return xfer_undo_move(job.records, progress); };
}

}  // namespace varnwick
