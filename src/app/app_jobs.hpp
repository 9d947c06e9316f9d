#pragma once
// The App's view of its operation queue, as the close handling and the exit
// confirmation need it.
#include <cstddef>

namespace varnwick {

struct App;

// Queued operations plus one when a job runs.
std::size_t unfinished_job_count(const App& app);
inline bool jobs_unfinished(const App& app) { return unfinished_job_count(app) > 0; }
// Running jobs get their cancel flag set, queued ones become Cancelled at once.
void cancel_all_jobs(App& app);

}  // namespace varnwick
