#pragma once
// The App's view of its operation queue, as the close handling and the exit
// confirmation need it.
#include <cstddef>

#include "core/job.hpp"

namespace varnwick {

struct App;
struct AppJobs;
class WindowControl;

// Validates, titles and queues one operation: a refusal becomes an error
// notification and nothing is queued; an accepted job clears the marks of the
// active tab and, when others wait, says "Added to queue: {}".
void enqueue_job(App& app, JobKind kind);

// The frame's queue step: collects the running job's messages, starts the
// next one, and handles every job that finished (reloads, pending opens,
// undo offer, the last job's message).
void poll_jobs(App& app, WindowControl& window);
// Takes the answer of the check that decides the Undo offer of a Recycle.
void poll_recycle_check(App& app);

// Queued operations plus one when a job runs.
std::size_t unfinished_job_count(const AppJobs& app);
inline bool jobs_unfinished(const AppJobs& app) { return unfinished_job_count(app) > 0; }
// Running jobs get their cancel flag set, queued ones become Cancelled at once.
void cancel_all_jobs(App& app);

}  // namespace varnwick
