/*
 * Starts a job, reads its messages until the finishing one arrives, and returns the outcome.
 */
#include "d64_jobs.hpp"

#include <chrono>

#include "infra/services/job_runner.hpp"

namespace varnwick::testing {

JobOutcome run_job_to_end(const FileServices& services, const JobKind& kind) {
    using namespace std::chrono_literals;
    JobState state = jobs_start(kind, RepaintNotifier(), services.files);
    RunningJob& running = std::get<RunningJob>(state);
    // With no messages, 500 waits of 20 ms give up after about ten seconds; each other message
    // uses up a turn too.
    for (int i = 0; i < 500; ++i) {
        JobMessage m;
        const RecvStatus s = running.receiver.recv_timeout(m, 20ms);
        if (s == RecvStatus::Value) {
            if (auto* f = std::get_if<JobFinishedMessage>(&m)) return f->outcome;
        } else if (s == RecvStatus::Disconnected) {
            break;
        }
    }
    return Error(ErrorKind::Other, "no Finished message");
}

}  // namespace varnwick::testing
