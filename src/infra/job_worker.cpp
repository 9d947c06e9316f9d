/*
 * Puts an operation on a worker thread and hands the caller a state with the receiving end and a
 * cancel flag. The worker's context carries the sending end, which closes after the last message.
 * A thread that cannot start is reported over a second channel of the same shape, so the caller
 * reads both outcomes the same way.
 */
#include "infra/job_worker.hpp"

#include <fmt/format.h>

#include "core/worker.hpp"
#include "domain/message.hpp"

namespace varnwick {
namespace {

struct Start {
    Channel<JobMessage> channel;
    CancelFlag cancel;
    JobProgress progress;
};

Start make_start(bool byte_progress, const RepaintNotifier& repaint) {
    Start s{make_channel<JobMessage>(), CancelFlag(), JobProgress()};
    s.progress.sender = s.channel.sender;
    s.progress.repaint = repaint;
    s.progress.cancel = s.cancel;
    s.progress.byte_progress = byte_progress;
    s.progress.last_report = s.progress.now();
    s.channel.sender.reset();  // the context holds the only sending end
    return s;
}

RunningJob running_state(Receiver<JobMessage> receiver, const CancelFlag& cancel, Message status_text,
                         bool byte_progress) {
    RunningJob r;
    r.receiver = std::move(receiver);
    r.cancel_flag = cancel;
    r.status_text = std::move(status_text);
    r.byte_progress = byte_progress;
    return r;
}

}  // namespace

// A body that throws and one that returns end in the same send. The undo records are taken after
// the catch, so steps done before a failure can still be undone.
void job_run_body(JobProgress& progress, const JobBody& body) {
    JobOutcome outcome = Message();
    try {
        outcome = body(progress);
    } catch (...) {
        outcome = Error(ErrorKind::Other, internal_error_text(worker_failure_text(std::current_exception())));
    }
    std::vector<UndoRecord> undo = std::move(progress.undo);
    progress.undo.clear();
    // The message is sent before the repaint is requested, so it is already waiting when the
    // redraw looks for it.
    progress.sender.send(JobFinishedMessage{std::move(outcome), std::move(undo)});
    progress.repaint.request();
    progress.sender.reset();
}

// The failure is queued before the sender is dropped. The cancel flag is a new one that no worker
// reads.
JobState job_spawn_failed_state(Message status_text, bool byte_progress, const Message& reason) {
    auto ch = make_channel<JobMessage>();
    ch.sender.send(JobFinishedMessage{Error(ErrorKind::Other, msg("Failed to start the operation: {}", reason)), {}});
    ch.sender.reset();
    return running_state(std::move(ch.receiver), CancelFlag(), std::move(status_text), byte_progress);
}

JobState job_thread_spawn(Message status_text, bool byte_progress, const RepaintNotifier& repaint, JobBody body) {
    Start s = make_start(byte_progress, repaint);
    CancelFlag cancel = s.cancel;
    // The thread's lambda shares ownership, so the context and the body outlive this call.
    auto shared = std::make_shared<std::pair<JobProgress, JobBody>>(std::move(s.progress), std::move(body));
    auto thread =
        spawn_worker("varnwick-job", kJobStackBytes, [shared] { job_run_body(shared->first, shared->second); });
    if (!thread) {
        // Dropping the context closes the first channel before anything was sent.
        shared.reset();
        return job_spawn_failed_state(std::move(status_text), byte_progress, thread.error().message);
    }
    finish_in_background(std::move(*thread));
    return running_state(std::move(s.channel.receiver), cancel, std::move(status_text), byte_progress);
}

// The returned body does no work; job_run_body turns its error into the usual Finished message.
JobBody job_worker_report_error(Message refusal) {
    return [refusal = std::move(refusal)](JobProgress&) -> JobOutcome { return Error(ErrorKind::Other, refusal); };
}

}  // namespace varnwick
