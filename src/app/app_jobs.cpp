#include "app/app_jobs.hpp"

#include "app/app.hpp"

namespace varnwick {

std::size_t unfinished_job_count(const App& app) {
    std::size_t queued = 0;
    bool running = false;
    for (const Job& job : app.jobs.jobs) {
        if (std::holds_alternative<JobQueued>(job.state)) ++queued;
        else if (std::holds_alternative<RunningJob>(job.state)) running = true;
    }
    return queued + (running ? 1 : 0);
}

void cancel_all_jobs(App& app) { queue_cancel_all(app.jobs); }

}  // namespace varnwick
