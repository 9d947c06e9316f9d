#pragma once
// One thread per started job: "varnwick-job", 32 MiB of stack, a fresh
// channel and cancel flag, and exactly one Finished message at the end.
#include <functional>
#include <string>

#include "core/queue.hpp"
#include "core/repaint.hpp"
#include "domain/message.hpp"

namespace varnwick {

// A worker's operation: runs on the job thread, reports through the context
// and gives the outcome; undo records it appended travel with it.
using JobBody = std::function<JobOutcome(JobProgress&)>;

constexpr std::size_t kJobStackBytes = 32u << 20;

// Starts `body` on its own thread and returns the Running state. It never
// fails: a thread that cannot be made gives a state whose channel already
// holds "Failed to start the operation: {}".
JobState job_thread_spawn(Message status_text, bool byte_progress, const RepaintNotifier& repaint, JobBody body);

// The worker contract on the calling thread: runs `body` under a fault
// catcher, sends Finished with the outcome and the undo records, repaints.
void job_run_body(JobProgress& progress, const JobBody& body);

// The Running state of a job whose thread could not be made.
JobState job_spawn_failed_state(Message status_text, bool byte_progress, const Message& reason);

// Delivers a refusal as the job's failure.
JobBody job_worker_report_error(Message refusal);

}  // namespace varnwick
