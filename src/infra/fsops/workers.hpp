#pragma once
// The bodies of the local job threads: what each does around the item
// operations, and the result or error text that ends the job.
#include <string>
#include <vector>

#include "core/job.hpp"
#include "infra/job_worker.hpp"

namespace varnwick {

JobBody job_worker_copy(CopyJob job);
JobBody job_worker_move(MoveJob job);
// Records read (current path, former path).
JobBody job_worker_undo_move(UndoMoveJob job);
JobBody job_worker_delete(DeleteJob job);
JobBody job_worker_recycle(std::vector<std::string> paths);
JobBody job_worker_restore(std::vector<std::string> paths);
// The worker of an operation whose part of the program is not in this build.
JobBody job_worker_unavailable();

}  // namespace varnwick
