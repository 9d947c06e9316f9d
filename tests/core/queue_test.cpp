/*
 * Drives the job queue step by step with no real worker behind it. A test adds jobs, polls so that
 * the queue starts one, plays the worker by sending a finish message through the sender that
 * FakeStarter kept, and polls again so that the queue takes the result. Jobs are named by id in
 * calls to the queue, while the checks look at their place in q.jobs. The two tests at the end
 * leave the queue aside and check progress reports, the cancel check and the failure texts.
 */
#include "core/queue.hpp"

#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Starts nothing: hands the test the worker's end of each started job.
struct FakeStarter : JobStarter {
    // Grows together with flags and started, one entry for each start, so an index here counts
    // starts and not places in q.jobs.
    std::vector<Sender<JobMessage>> senders;
    std::vector<CancelFlag> flags;
    int started = 0;
    // Keeps the sending end and hands the receiving end to the queue inside the RunningJob, so the
    // job stays running with nothing to read until the test sends something.
    JobState start(const JobKind&, const RepaintNotifier&) override {
        auto ch = make_channel<JobMessage>();
        RunningJob r;
        r.receiver = std::move(ch.receiver);
        senders.push_back(std::move(ch.sender));
        // The copy shares its state with the flag in the returned job. That is how a test sees a
        // cancel that was asked for through the queue.
        flags.push_back(r.cancel_flag);
        ++started;
        return r;
    }
    // Takes the start number, not the queue index: after a retry has turned [a, b] into [b, a], b
    // sits at index 0 but is still finished with 1. Sending only fills the channel; the job
    // changes state at the next poll.
    void finish(std::size_t i, JobOutcome outcome, std::vector<UndoRecord> undo = {}) {
        senders[i].send(JobFinishedMessage{std::move(outcome), std::move(undo)});
    }
};

JobKind del(const char* p) { return DeleteJob{{p}}; }

template <class S>
bool in_state(const JobQueue& q, std::size_t i) {
    return std::holds_alternative<S>(q.jobs[i].state);
}

// GoogleTest builds a new fixture for each test, so every test begins with an empty queue and a
// starter that has started nothing.
class Queue : public ::testing::Test {
protected:
    // One call both collects a finished job and starts the next queued one, so a test that
    // finishes the first job needs a single poll to see the second running.
    std::vector<FinishedJob> poll() { return queue_poll(q, starter, repaint); }
    // Passes no check, so nothing can refuse the job. The id stays good when a move or retry
    // changes the job's index.
    std::uint64_t add(JobKind k) { return enqueue_job(q, std::move(k), nullptr).id; }
    JobQueue q;
    FakeStarter starter;
    RepaintNotifier repaint;
};

}  // namespace

TEST_F(Queue, AddingNotifiesOnlyWhenOthersWaitAndRefusalsAddNothing) {
    auto first = enqueue_job(q, del("/a"), nullptr);
    // Nothing is ahead of the first job, so there is no wait to tell the user about.
    EXPECT_FALSE(first.notification);
    auto second = enqueue_job(q, del("/b"), nullptr);
    ASSERT_TRUE(second.notification);
    EXPECT_EQ(word(Language::English, *second.notification), "Added to queue: Deleting «b»");
    EXPECT_GT(second.id, first.id);
    // The callback is asked before the job is added. A message from it refuses the job, comes back
    // in error and leaves the count at 2.
    auto refused =
        enqueue_job(q, del("/c"), [](const JobKind&) { return std::optional<Message>(Message::outside("no")); });
    EXPECT_EQ(test::english(refused.error), "no");
    EXPECT_EQ(q.jobs.size(), 2u);
}

TEST_F(Queue, RunsOneAtATimeAndPauseLetsTheRunningJobFinish) {
    add(del("/a"));
    add(del("/b"));
    poll();
    EXPECT_EQ(starter.started, 1);
    EXPECT_TRUE(in_state<RunningJob>(q, 0));
    // A poll while /a is still running must not start /b.
    poll();
    EXPECT_EQ(starter.started, 1);
    // Pausing holds back new starts only: the next poll still collects the result of /a, and /b
    // waits until the pause is lifted.
    q.paused = true;
    starter.finish(0, Message::outside("Deleted: 1 item"));
    auto done = poll();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(test::english(std::get<JobDone>(q.jobs[0].state).text), "Deleted: 1 item");
    EXPECT_EQ(starter.started, 1);
    q.paused = false;
    poll();
    EXPECT_EQ(starter.started, 2);
}

TEST_F(Queue, FinishedStateDependsOnCancelFlagAndErrorKind) {
    struct Case {
        bool cancel;
        std::optional<JobOutcome> outcome;  // none: the worker vanished
        // 2 is done, 3 failed and 4 cancelled, so a change to the order of the variant's
        // alternatives must be followed here.
        int state;                          // index in JobState
        // Compared for failed jobs only; in the other rows it just labels a failing check.
        const char* text;
    };
    // A job ends as cancelled only when a cancel was asked for and the worker then reports the
    // cancelled error or vanishes. Success after a request stays a success, and a cancelled error
    // that nobody asked for is a failure.
    const Case cases[] = {
        {false, JobOutcome(Message::outside("ok")), 2, "ok"},
        {false, JobOutcome(Error(ErrorKind::NotFound, "a: gone")), 3, "a: gone"},
        {true, JobOutcome(Message::outside("ok")), 2, "ok"},
        {true, JobOutcome(cancelled_error()), 4, ""},
        // A full disk after a cancel request is still a failure with its text.
        {true, JobOutcome(Error(ErrorKind::StorageFull, "a: No space left on device")), 3,
         "a: No space left on device"},
        {false, JobOutcome(cancelled_error()), 3, "Cancelled"},
        {false, std::nullopt, 3, "Operation aborted"},
        {true, std::nullopt, 4, ""},
    };
    for (const Case& c : cases) {
        JobQueue queue;
        FakeStarter s;
        enqueue_job(queue, del("/x"), nullptr);
        queue_poll(queue, s, repaint);
        // Has to come after the first poll: a job that is still queued would be cancelled at once,
        // without its worker having a say.
        if (c.cancel) queue_cancel(queue, queue.jobs[0].id);
        if (c.outcome) s.finish(0, *c.outcome);
        // Drops the sending end, which is how the queue learns that a worker vanished. Where an
        // outcome was sent first, it is still read and decides the state.
        s.senders[0].reset();
        auto finished = queue_poll(queue, s, repaint);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(queue.jobs[0].state.index(), static_cast<std::size_t>(c.state)) << c.text;
        EXPECT_EQ(finished[0].cancelled, c.state == 4);
        if (c.state == 3) {
            EXPECT_EQ(word(Language::English, std::get<JobFailed>(queue.jobs[0].state).message), c.text);
        }
    }
}

TEST_F(Queue, CancelQueuedAtOnceRunningOnlyWhenTheWorkerReports) {
    auto a = add(del("/a"));
    auto b = add(del("/b"));
    poll();
    // No worker has b yet, so its state can change right away.
    queue_cancel(q, b);
    EXPECT_TRUE(in_state<JobCancelled>(q, 1));
    // For a running job this only raises the flag. The job stays running, even across a poll,
    // until the worker answers.
    queue_cancel(q, a);
    EXPECT_TRUE(in_state<RunningJob>(q, 0));
    EXPECT_TRUE(starter.flags[0].is_cancelled());
    poll();
    EXPECT_TRUE(in_state<RunningJob>(q, 0));
    // Plays a worker that got through before it noticed the flag: the work was done, so the job
    // ends as done.
    starter.finish(0, Message::outside("Deleted: 1 item"));
    poll();
    EXPECT_TRUE(in_state<JobDone>(q, 0));
}

TEST_F(Queue, CancelAllLeavesFinishedJobsAlone) {
    add(del("/a"));
    add(del("/b"));
    add(del("/c"));
    poll();
    starter.finish(0, Message::outside("done"));
    poll();  // a done, b running
    // Meets one job in each state: /a is finished and stays so, /b is running and gets its flag
    // raised, /c is queued and is cancelled on the spot. flags[1] belongs to /b, the second start.
    queue_cancel_all(q);
    EXPECT_TRUE(in_state<JobDone>(q, 0));
    EXPECT_TRUE(in_state<RunningJob>(q, 1));
    EXPECT_TRUE(starter.flags[1].is_cancelled());
    EXPECT_TRUE(in_state<JobCancelled>(q, 2));
}

TEST_F(Queue, RetryMovesFailedJobsToTheEnd) {
    auto a = add(del("/a"));
    auto b = add(del("/b"));
    poll();
    starter.finish(0, Error(ErrorKind::Other, "boom"));
    poll();             // a failed, b started
    queue_retry(q, b);  // running: nothing
    EXPECT_EQ(q.jobs[1].id, b);
    // The failed job goes behind b with its id and title kept, so the order [a, b] becomes [b, a].
    queue_retry(q, a);
    ASSERT_EQ(q.jobs.size(), 2u);
    EXPECT_EQ(q.jobs[1].id, a);
    EXPECT_TRUE(in_state<JobQueued>(q, 1));
    EXPECT_EQ(word(Language::English, q.jobs[1].title), "Deleting «a»");
    starter.finish(1, Message::outside("done"));
    poll();
    // The starts are a, b, and a again in the poll that collected b.
    EXPECT_EQ(starter.started, 3);
    queue_retry(q, b);  // done: nothing
    EXPECT_EQ(q.jobs[0].id, b);
}

TEST_F(Queue, ReorderSkipsJobsThatAreNotQueued) {
    q.paused = true;
    auto a = add(del("/a"));
    auto b = add(del("/b"));
    auto c = add(del("/c"));
    // Set by hand, which gives the order queued, done, queued without running a worker.
    q.jobs[1].state = JobDone{Message::outside("x")};  // a finished job between queued ones
    // True moves towards the front and false towards the end. At either end of the list the call
    // changes nothing.
    queue_move(q, a, true);
    EXPECT_EQ(q.jobs[0].id, a);
    queue_move(q, c, false);
    EXPECT_EQ(q.jobs[2].id, c);
    queue_move(q, a, false);  // swaps with c, across the finished b
    EXPECT_EQ(q.jobs[0].id, c);
    EXPECT_EQ(q.jobs[1].id, b);
    EXPECT_EQ(q.jobs[2].id, a);
    queue_move(q, b, true);  // not queued: nothing
    EXPECT_EQ(q.jobs[1].id, b);
}

TEST_F(Queue, RemoveAndClearOnlyTouchFinishedJobs) {
    auto a = add(del("/a"));
    auto b = add(del("/b"));
    auto c = add(del("/c"));
    auto d = add(del("/d"));
    poll();
    // A cancelled job counts as finished, so b is the one job that the clearing below takes out,
    // leaving a, c and d in order.
    queue_cancel(q, b);
    queue_remove(q, a);  // running
    queue_remove(q, c);  // queued
    EXPECT_EQ(q.jobs.size(), 4u);
    queue_clear_finished(q);
    ASSERT_EQ(q.jobs.size(), 3u);
    EXPECT_EQ(q.jobs[0].id, a);
    EXPECT_EQ(q.jobs[1].id, c);
    EXPECT_EQ(q.jobs[2].id, d);
}

TEST_F(Queue, MessagesAfterFinishedAreNeverRead) {
    add(MoveJob{{"/a"}, "/b", false});
    poll();
    starter.senders[0].send(JobProgressMessage{Message::outside("a"), 0, 1});
    starter.finish(0, Message::outside("Moved: 1 item"), {{"/a", "/b/a"}});
    // Sits in the channel behind the finish message. The poll must stop at the finish and still
    // return one job with its undo records and kind.
    starter.senders[0].send(JobProgressMessage{Message::outside("late"), 9, 9});
    auto finished = poll();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].undo_records, (std::vector<UndoRecord>{{"/a", "/b/a"}}));
    EXPECT_TRUE(std::holds_alternative<MoveJob>(finished[0].kind));
}

namespace {
// The time that JobProgress sees through fake_now. The test moves it by hand, so no real waiting
// is needed.
std::chrono::steady_clock::time_point g_fake_now;
std::chrono::steady_clock::time_point fake_now() { return g_fake_now; }
}  // namespace

TEST(JobProgressReport, ThrottlesToOnePer51MsUnlessForced) {
    auto ch = make_channel<JobMessage>();
    JobProgress p;
    p.sender = ch.sender;
    p.now = &fake_now;
    g_fake_now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // Counts the first interval from the start of the loop, so the first report is due at 51 ms
    // and not at once.
    p.last_report = g_fake_now;
    int sent = 0;
    JobMessage m;
    // Steps of 1 ms show the exact limit: nothing goes out at 50 ms, one report at 51, and 510 /
    // 51 makes 10.
    for (int ms = 1; ms <= 510; ++ms) {
        g_fake_now += std::chrono::milliseconds(1);
        job_progress_report(p, false);
        while (ch.receiver.try_recv(m) == RecvStatus::Value) ++sent;
    }
    EXPECT_EQ(sent, 10);  // at 51, 102, … 510 ms
    // A forced report skips the time check, even twice at the same instant: 10 + 2 = 12.
    job_progress_report(p, true);
    job_progress_report(p, true);
    while (ch.receiver.try_recv(m) == RecvStatus::Value) ++sent;
    EXPECT_EQ(sent, 12);
    // A clock that goes back counts as no time passing.
    g_fake_now -= std::chrono::seconds(5);
    job_progress_report(p, false);
    EXPECT_EQ(ch.receiver.try_recv(m), RecvStatus::Empty);
}

TEST(JobProgressReport, CancelCheckAndFaultTexts) {
    JobProgress p;
    EXPECT_TRUE(job_check_cancel(p).ok());
    p.cancel.cancel();
    auto s = job_check_cancel(p);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is_cancelled());
    const auto russian = [](const Message& m) { return word(Language::Russian, m); };
    EXPECT_EQ(russian(s.error().message), "Отменено");
    EXPECT_EQ(russian(worker_failure_text(std::string_view())), "неизвестная ошибка");
    EXPECT_EQ(russian(worker_failure_text(std::make_exception_ptr(std::runtime_error("bad")))), "bad");
    // A thrown int has no what() to show, so it gets the same fallback words as an empty text.
    EXPECT_EQ(russian(worker_failure_text(std::make_exception_ptr(42))), "неизвестная ошибка");
}
