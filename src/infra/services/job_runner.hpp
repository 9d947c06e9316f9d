#pragma once
// Turns the queue's next job into a running worker: checks it again, picks
// the local or the transfer worker, and starts the worker's thread.
#include <cstdint>
#include <memory>
#include <string>

#include "core/queue.hpp"
#include "infra/fsops/local_fs_provider.hpp"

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
Message job_start_text(const JobKind& kind);

// Validates, routes and starts the job; always a Running state. A refusal
// runs a worker that reports it as the job's failure. The checks that need
// the disk run first thing on the job's own thread.
JobState jobs_start(const JobKind& kind, const RepaintNotifier& repaint,
                    const std::shared_ptr<const LocalFsProvider>& files);

// The application's JobStarter, with the file services' provider and backends.
class FileJobStarter final : public JobStarter {
public:
    explicit FileJobStarter(std::shared_ptr<const LocalFsProvider> files) : files_(std::move(files)) {}
    JobState start(const JobKind& kind, const RepaintNotifier& repaint) override {
        return jobs_start(kind, repaint, files_);
    }

private:
    std::shared_ptr<const LocalFsProvider> files_;
};

}  // namespace varnwick
