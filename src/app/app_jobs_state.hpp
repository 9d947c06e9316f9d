#pragma once
// The application object's jobs: the queue and who starts and checks its
// jobs, the last action Undo can take back, and the work that waits on
// finished jobs (files to open, archive members being edited, a recycle check).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/queue.hpp"
#include "infra/archive/archive_edit_watch.hpp"

namespace varnwick {

// The last action that Undo can take back.
struct UndoRecycled {
    std::vector<std::string> paths;
};
struct UndoRenamed {
    std::vector<std::pair<std::string, std::string>> pairs;  // (old path, new path)
};
struct UndoMoved {
    std::vector<UndoRecord> records;
};
using UndoAction = std::variant<UndoRecycled, UndoRenamed, UndoMoved, std::monostate>;

// A file copied to a local temporary target that opens once its copy job has
// finished.
struct PendingOpen {
    std::string target;
    std::optional<std::string> editor_command;
    bool from_editable_archive = false;  // watch the copy and offer its changes back
};

// The running check of which recycled paths left their folder.
struct RecycleCheck {
    Receiver<UndoRecycled> receiver;
    std::string message;
    bool is_error = false;
};

struct AppJobs {
    JobQueue jobs;
    // Starts queued jobs and checks new ones; the job runner's by default.
    std::unique_ptr<JobStarter> job_starter;
    JobValidator job_validator;
    UndoAction undo = std::monostate{};
    std::vector<PendingOpen> pending_opens;
    // Members of writable archives open in other programs, in start order.
    std::vector<ArchiveEditWatch> archive_edits;
    std::optional<RecycleCheck> recycle_check;
};

}  // namespace varnwick
