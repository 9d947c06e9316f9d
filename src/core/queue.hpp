#pragma once
// The operation queue: jobs run one at a time in queue order, each on a
// worker thread that reports over a channel. The queue and its jobs belong to
// the interface thread; a worker shares only its channel and cancel flag.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/job.hpp"
#include "core/repaint.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

// A worker's final result: Ok(summary) or an Error whose kind tells a
// cancellation (interrupted) from a real failure.
using JobOutcome = Result<Message>;

struct JobProgressMessage {
    Message text;  // the item's name, or what the worker is doing (counting)
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
struct JobFinishedMessage {
    JobOutcome outcome = Message();
    std::vector<UndoRecord> undo;
};
// Any number of Progress messages, then exactly one Finished.
using JobMessage = std::variant<JobProgressMessage, JobFinishedMessage>;

// What a job holds while its worker runs.
struct RunningJob {
    Receiver<JobMessage> receiver;
    std::optional<JobOutcome> outcome;
    Message status_text;  // the start text, shown until the first progress
    Message item_text;
    std::vector<UndoRecord> undo_records;
    CancelFlag cancel_flag;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool byte_progress = false;
    bool aborted = false;  // the worker went away without its Finished message
};

struct JobQueued {};
struct JobDone {
    Message text;
};
struct JobFailed {
    Message message;
};
struct JobCancelled {};
using JobState = std::variant<JobQueued, RunningJob, JobDone, JobFailed, JobCancelled>;

struct Job {
    JobState state;
    Message title;
    JobKind kind;
    std::uint64_t id = 0;
};

struct JobQueue {
    std::vector<Job> jobs;
    std::uint64_t next_id = 0;
    bool paused = false;
};

// Handed back by queue_poll for every job that ended in that frame.
struct FinishedJob {
    JobOutcome outcome = Message();
    std::vector<UndoRecord> undo_records;
    JobKind kind;
    bool cancelled = false;
    std::uint64_t id = 0;
};

// How the queue starts a job without knowing threads or file systems. The
// result is always a RunningJob state.
class JobStarter {
public:
    virtual ~JobStarter() = default;
    virtual JobState start(const JobKind& kind, const RepaintNotifier& repaint) = 0;
};

// The job runner's check: a refusal text, or nothing when the job may run.
using JobValidator = std::function<std::optional<Message>(const JobKind&)>;

struct EnqueueResult {
    std::optional<Message> error;             // refused: show it, nothing was added
    std::uint64_t id = 0;                     // the new job's id
    std::optional<Message> notification;      // "Added to queue: {}" when others wait
};

// Validates and appends a job. The caller clears the active tab's selection
// and shows the error or the notification.
EnqueueResult enqueue_job(JobQueue& queue, JobKind kind, const JobValidator& validate);

// Once per frame: takes in the running job's messages, turns finished jobs
// into Done, Failed or Cancelled, and starts the next queued job.
std::vector<FinishedJob> queue_poll(JobQueue& queue, JobStarter& starter, const RepaintNotifier& repaint);

// Drains one running record's channel (also used outside the queue).
void job_poll_messages(RunningJob& running);

void queue_cancel(JobQueue& queue, std::uint64_t id);
void queue_cancel_all(JobQueue& queue);
void queue_retry(JobQueue& queue, std::uint64_t id);
void queue_move(JobQueue& queue, std::uint64_t id, bool earlier);
void queue_remove(JobQueue& queue, std::uint64_t id);
void queue_clear_finished(JobQueue& queue);
// True while any job is Queued or Running.
bool queue_has_unfinished(const JobQueue& queue);

// ---- worker side --------------------------------------------------------

using JobClock = std::chrono::steady_clock::time_point (*)();

// The handle a worker thread owns for the life of its job.
struct JobProgress {
    Sender<JobMessage> sender;
    std::string current_item;       // the name of the item at work
    std::uint64_t items_found = 0;  // while measuring: items counted so far, shown instead of a name
    std::vector<UndoRecord> undo;
    std::chrono::steady_clock::time_point last_report;
    RepaintNotifier repaint;
    CancelFlag cancel;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t skipped = 0;  // existing targets left alone
    std::uint64_t links_skipped = 0;  // links to folders or to nothing, not followed
    std::uint64_t files_done = 0;     // files a copy wrote whole
    bool byte_progress = false;
    JobClock now = &std::chrono::steady_clock::now;
};

// Sends a Progress message unless the last one went out 50 ms ago or less;
// a forced report always goes out.
void job_progress_report(JobProgress& progress, bool forced);
// "Cancelled" / "Отменено" (interrupted kind) once the cancel flag is set.
Status job_check_cancel(const JobProgress& progress);
// The text of a caught worker fault: its message, else "unknown error".
Message worker_failure_text(std::string_view message);
Message worker_failure_text(const std::exception_ptr& fault);

}  // namespace varnwick
