#pragma once
// The job bodies of copies, moves, deletes and undos that reach a server, a
// device or a disk image on a server.
#include "core/job.hpp"
#include "infra/job_worker.hpp"

namespace varnwick {

JobBody job_worker_transfer_copy(const CopyJob& job);
JobBody job_worker_transfer_move(const MoveJob& job);
JobBody job_worker_transfer_delete(std::vector<std::string> paths);
JobBody job_worker_transfer_undo_move(const UndoMoveJob& job);

}  // namespace varnwick
