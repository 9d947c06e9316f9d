#include "app/app_jobs.hpp"

#include "app/app.hpp"

namespace varnwick {

std::size_t unfinished_job_count(const App&) { return 0; }

void cancel_all_jobs(App&) {}

}  // namespace varnwick
