/*
 * Takes jobs from queued through running to done, failed or cancelled. queue_poll drives this: it
 * drains the running job's channel, turns a stored outcome into a final state and then starts the
 * first queued job in vector order. The functions that cancel, retry, move or remove act on a job
 * only in the states they fit and otherwise leave the queue as it was. The last functions serve
 * the worker, with throttled progress, a cancel check and texts for caught faults.
 */
#include "core/queue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/texts.hpp"

namespace varnwick {
namespace {

bool is_running(const Job& j) { return std::holds_alternative<RunningJob>(j.state); }
bool is_queued(const Job& j) { return std::holds_alternative<JobQueued>(j.state); }
bool is_finished(const Job& j) {
    return std::holds_alternative<JobDone>(j.state) || std::holds_alternative<JobFailed>(j.state) ||
           std::holds_alternative<JobCancelled>(j.state);
}

// The pointer leads into the vector, so it must not be kept across adding or erasing a job.
Job* find_job(JobQueue& queue, std::uint64_t id) {
    for (Job& j : queue.jobs) {
        if (j.id == id) return &j;
    }
    return nullptr;
}

// A cancel request decides nothing by itself: only an error of the
// interrupted kind (or a worker that vanished) counts as a cancellation, so a
// real failure that happens after the request still shows its own text.
JobState state_after(const RunningJob& running, const JobOutcome& outcome) {
    // Success is tested first: a job that completed despite a cancel request is shown as done.
    if (outcome.ok()) return JobDone{outcome.value()};
    const bool cancel_requested = running.cancel_flag.is_cancelled();
    if (cancel_requested && (outcome.error().is_cancelled() || running.aborted)) {
        return JobCancelled{};
    }
    return JobFailed{outcome.error().message};
}

}  // namespace

EnqueueResult enqueue_job(JobQueue& queue, JobKind kind, const JobValidator& validate) {
    EnqueueResult result;
    if (validate) {
        if (auto refusal = validate(kind)) {
            result.error = std::move(refusal);
            return result;
        }
    }
    // Asked before the new job is added, which would otherwise count itself and bring up the
    // notice every time.
    const bool others_waiting = queue_has_unfinished(queue);
    Job job;
    // The first id is 1, so a refused request, whose id stays 0, matches no job.
    job.id = ++queue.next_id;
    // The title is made while kind is still intact, as the next line moves it away.
    job.title = job_describe(kind);
    job.kind = std::move(kind);
    job.state = JobQueued{};
    result.id = job.id;
    if (others_waiting) {
        result.notification = msg("Added to queue: {}", job.title);
    }
    queue.jobs.push_back(std::move(job));
    return result;
}

void job_poll_messages(RunningJob& running) {
    // Once an outcome is stored, reading on could find the channel disconnected and replace the
    // real result with an abort.
    if (running.outcome) return;
    JobMessage received;
    for (;;) {
        // Reads until the channel is empty, so of three waiting progress messages the last one is
        // what shows.
        RecvStatus status = running.receiver.try_recv(received);
        if (status == RecvStatus::Empty) return;
        if (status == RecvStatus::Disconnected) {
            // This error is not of the interrupted kind, so the aborted flag is what lets
            // state_after count a vanished worker as cancelled after a request.
            running.outcome = JobOutcome(Error(ErrorKind::Other, msg("Operation aborted")));
            running.aborted = true;
            return;
        }
        if (auto* p = std::get_if<JobProgressMessage>(&received)) {
            running.item_text = std::move(p->text);
            running.done = p->done;
            running.total = p->total;
            continue;
        }
        auto& fin = std::get<JobFinishedMessage>(received);
        running.outcome = std::move(fin.outcome);
        running.undo_records = std::move(fin.undo);
        return;  // anything after Finished is never read
    }
}

std::vector<FinishedJob> queue_poll(JobQueue& queue, JobStarter& starter, const RepaintNotifier& repaint) {
    std::vector<FinishedJob> finished;
    for (Job& job : queue.jobs) {
        auto* running = std::get_if<RunningJob>(&job.state);
        if (running == nullptr) continue;
        job_poll_messages(*running);
        if (!running->outcome) continue;
        JobOutcome outcome = std::move(*running->outcome);
        JobState next = state_after(*running, outcome);
        // All that is needed leaves the running record before job.state is assigned below, since
        // that destroys the record. The kind is copied because the job keeps its own for a retry.
        FinishedJob done{std::move(outcome), std::move(running->undo_records), job.kind,
                         std::holds_alternative<JobCancelled>(next), job.id};
        job.state = std::move(next);  // drops the receiver
        finished.push_back(std::move(done));
    }
    // Standing after the loop, this lets the next job start in the same call that finished the
    // last one. A pause only holds back new starts; a running job is still polled.
    if (!queue.paused && std::none_of(queue.jobs.begin(), queue.jobs.end(), is_running)) {
        auto next = std::find_if(queue.jobs.begin(), queue.jobs.end(), is_queued);
        if (next != queue.jobs.end()) next->state = starter.start(next->kind, repaint);
    }
    return finished;
}

void queue_cancel(JobQueue& queue, std::uint64_t id) {
    Job* job = find_job(queue, id);
    if (job == nullptr) return;
    if (auto* running = std::get_if<RunningJob>(&job->state)) {
        // The job stays in its running state until the worker answers, and queue_poll then decides
        // how it ended.
        running->cancel_flag.cancel();
    } else if (is_queued(*job)) {
        // No worker is involved, so the job ends at once and never appears among the jobs
        // queue_poll returns.
        job->state = JobCancelled{};
    }
}

void queue_cancel_all(JobQueue& queue) {
    std::vector<std::uint64_t> ids;
    for (const Job& j : queue.jobs) ids.push_back(j.id);
    for (std::uint64_t id : ids) queue_cancel(queue, id);
}

void queue_retry(JobQueue& queue, std::uint64_t id) {
    auto it = std::find_if(queue.jobs.begin(), queue.jobs.end(), [id](const Job& j) { return j.id == id; });
    if (it == queue.jobs.end()) return;
    if (!std::holds_alternative<JobFailed>(it->state) && !std::holds_alternative<JobCancelled>(it->state)) {
        return;
    }
    // The job keeps its id and title but goes to the back: failed A before queued B and C becomes
    // B, C, A. The validator is not asked again.
    Job job = std::move(*it);
    queue.jobs.erase(it);
    job.state = JobQueued{};
    queue.jobs.push_back(std::move(job));
}

void queue_move(JobQueue& queue, std::uint64_t id, bool earlier) {
    // Only queued jobs trade places, stepping over the others: with queued jobs at 1 and 4, moving
    // the later one earlier swaps those two slots and leaves 2 and 3 alone.
    std::vector<std::size_t> queued;
    for (std::size_t i = 0; i < queue.jobs.size(); ++i) {
        if (is_queued(queue.jobs[i])) queued.push_back(i);
    }
    auto at = std::find_if(queued.begin(), queued.end(), [&](std::size_t i) { return queue.jobs[i].id == id; });
    if (at == queued.end()) return;
    if (earlier) {
        if (at == queued.begin()) return;
        std::swap(queue.jobs[*at], queue.jobs[*(at - 1)]);
    } else {
        if (at + 1 == queued.end()) return;
        std::swap(queue.jobs[*at], queue.jobs[*(at + 1)]);
    }
}

void queue_remove(JobQueue& queue, std::uint64_t id) {
    auto it = std::find_if(queue.jobs.begin(), queue.jobs.end(), [id](const Job& j) { return j.id == id; });
    // A running job is left in place, as erasing it would destroy the receiver its worker reports
    // to.
    if (it != queue.jobs.end() && is_finished(*it)) queue.jobs.erase(it);
}

void queue_clear_finished(JobQueue& queue) { std::erase_if(queue.jobs, is_finished); }

bool queue_has_unfinished(const JobQueue& queue) {
    return std::any_of(queue.jobs.begin(), queue.jobs.end(),
                       [](const Job& j) { return is_running(j) || is_queued(j); });
}

void job_progress_report(JobProgress& progress, bool forced) {
    const auto now = progress.now();
    if (!forced) {
        // A clock that reads earlier than the last report counts as no time.
        auto elapsed = now > progress.last_report
                           ? std::chrono::duration_cast<std::chrono::milliseconds>(now - progress.last_report).count()
                           : 0;
        // The time is cut to whole milliseconds, so 50.9 ms counts as 50 and is still too soon.
        if (elapsed <= 50) return;
    }
    Message text;
    // A count of found items goes before a name; with neither, the text stays empty.
    if (progress.items_found > 0)
        text = item_count_message(progress.items_found);
    else if (!progress.current_item.empty())
        text = Message::outside(progress.current_item);
    progress.sender.send(JobProgressMessage{std::move(text), progress.done, progress.total});
    // Requested after the send, so that the frame it brings can find the message.
    progress.repaint.request();
    // Forced reports set this too, so an ordinary one right after them is held back.
    progress.last_report = now;
}

Status job_check_cancel(const JobProgress& progress) {
    // Nothing is stopped here: the worker must return this error as its outcome for state_after to
    // see a cancellation.
    if (progress.cancel.is_cancelled()) return cancelled_error();
    return {};
}

Message worker_failure_text(std::string_view message) {
    if (message.empty()) return msg("unknown error");
    return Message::outside(std::string(message));
}

Message worker_failure_text(const std::exception_ptr& fault) {
    try {
        // Rethrowing is how the exception behind the pointer is reached. A null pointer must not
        // be rethrown and falls through to the last return.
        if (fault) std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return worker_failure_text(std::string_view(e.what()));
    } catch (...) {
        // Not a std::exception: nothing to tell but that it failed.
        return worker_failure_text(std::string_view());
    }
    return worker_failure_text(std::string_view());
}

}  // namespace varnwick
