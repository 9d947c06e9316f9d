#pragma once
// Runs one job of the disk image tests through the job router to its end.
#include "core/job.hpp"
#include "core/queue.hpp"
#include "infra/services/file_services.hpp"

namespace varnwick::testing {

// The job's outcome; an error "no Finished message" when it never ends.
JobOutcome run_job_to_end(const FileServices& services, const JobKind& kind);

}  // namespace varnwick::testing
