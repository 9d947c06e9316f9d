#pragma once
// Turns the queue's next job into a running worker: checks it again, picks
// the local or the transfer worker, and starts the worker's thread.
#include <cstdint>
#include <string>

#include "core/queue.hpp"

namespace varnwick {

// Every worker a job can be given, one per kind and route.
enum class JobWorker : std::uint8_t {
    Copy,
    Move,
    UndoMove,
    Delete,
    Recycle,
    Restore,
    TransferCopy,
    TransferMove,
    TransferDelete,
    TransferUndoMove,
    Pack,
    Extract,
    Convert,
    D64Import,
    ArchiveMove,
    ArchiveSave,
    ArchiveNewFile,
    ArchiveNewFolder,
    ArchiveRename,
    ArchiveDelete,
    ArchiveAdd,
};

struct JobRoute {
    JobWorker worker;
    bool byte_progress;
    friend bool operator==(const JobRoute&, const JobRoute&) = default;
};

// The worker of an accepted job; any remote path sends Copy, Move, Delete,
// Recycle and UndoMove to the transfer workers.
JobRoute job_route(const JobKind& kind);

// The queue text of a starting job, e.g. "Copying: 3 items"; empty for the
// kinds that have none.
std::string job_start_text(const JobKind& kind);

// Validates, routes and starts the job; always a Running state. A refusal
// runs a worker that reports it as the job's failure.
JobState jobs_start(const JobKind& kind, const RepaintNotifier& repaint);

// The application's JobStarter.
class FileJobStarter final : public JobStarter {
public:
    JobState start(const JobKind& kind, const RepaintNotifier& repaint) override { return jobs_start(kind, repaint); }
};

}  // namespace varnwick
