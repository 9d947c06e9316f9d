#pragma once
// File jobs run the way the window runs them: enqueued, validated and started
// by the job runner on its own thread, polled until they end. A job can also
// be run in a child process that is killed half-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "infra/services/job_runner.hpp"
#include "infra/services/job_validation.hpp"
#include "support/message_words.hpp"

namespace varnwick::test {

struct JobRun {
    bool ok = false;
    std::string text;  // the result or error text the queue shows, in English
    std::vector<UndoRecord> undo;
    Message message;  // the same, to be worded in another language
};

inline JobRun run_job(JobKind job) {
    JobQueue queue;
    auto files = std::make_shared<LocalFsProvider>();
    FileJobStarter starter{files};
    RepaintNotifier repaint;
    auto validate = [&](const JobKind& k) { return job_validate(k, job_archive_checks(files, SplitProbe::Known)); };
    auto added = enqueue_job(queue, std::move(job), validate);
    if (added.error) return JobRun{false, english(*added.error), {}, *added.error};
    JobRun run;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (queue_has_unfinished(queue) && std::chrono::steady_clock::now() < give_up) {
        for (FinishedJob& f : queue_poll(queue, starter, repaint)) {
            run.ok = f.outcome.ok();
            run.message = run.ok ? f.outcome.value() : f.outcome.error().message;
            run.text = english(run.message);
            run.undo = std::move(f.undo_records);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return run;
}

// Runs the job in a child process that dies by SIGKILL the moment its writes
// pass `bytes` (its file size limit makes the kernel stop the write there):
// a copy is killed half-way through a file, as `kill -9` at a bad time would.
// True when the child died that way.
inline bool run_job_killed_after(JobKind job, std::uint64_t bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction sa {};
        sa.sa_handler = [](int) { ::raise(SIGKILL); };
        ::sigaction(SIGXFSZ, &sa, nullptr);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        run_job(std::move(job));
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace varnwick::test
