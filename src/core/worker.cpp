/*
 * Runs bodies on named pthreads and tracks their end through a State shared by the thread and its
 * owner. spawn_worker passes a heap Start to thread_main, which runs the body, reports an escaping
 * exception, drops the body and then sets ended. The owner either joins, or the State goes to a
 * process-wide set, whose ended threads are joined at the next hand-over.
 * wait_for_background_workers empties that set, joining what ends in time and detaching the rest.
 */
#include "core/worker.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "domain/unicode_text.hpp"

namespace varnwick {

struct WorkerThread::State {
    pthread_t handle{};
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
};

namespace {

void report_to_stderr(std::string_view worker_name, std::string_view what) {
    const std::string line = fmt::format("Error: fault in thread {}: {}\n", worker_name, what);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::atomic<WorkerFailureReporter> g_reporter{&report_to_stderr};

struct Start {
    std::string name;
    std::function<void()> body;
    std::shared_ptr<WorkerThread::State> state;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
    try {
        start->body();
    } catch (...) {
        report_worker_failure(start->name, current_exception_text());
    }
    // What the body captured goes before its end is announced: an owner that
    // saw the end may rely on the captures being released.
    start->body = nullptr;
    // The thread keeps its own reference, so the mutex and condition variable outlive start and an
    // owner that drops its handle.
    const std::shared_ptr<WorkerThread::State> state = std::move(start->state);
    start.reset();
    {
        std::lock_guard lk(state->mutex);
        state->ended = true;
    }
    state->ended_cv.notify_all();
    return nullptr;
}

// Threads nobody else waits for; joined at exit within a bound.
struct Handed {
    std::shared_ptr<WorkerThread::State> state;
    std::function<void()> ask_to_stop;
};

struct BackgroundSet {
    std::mutex mutex;
    std::vector<Handed> running;
};

BackgroundSet& background_set() {
    // Never destroyed: threads may be handed over while statics go away.
    static auto* set = new BackgroundSet;
    return *set;
}

bool ended(WorkerThread::State& state) {
    std::lock_guard lk(state.mutex);
    return state.ended;
}

bool wait_ended_until(WorkerThread::State& state, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(state.mutex);
    return state.ended_cv.wait_until(lk, deadline, [&] { return state.ended; });
}

}  // namespace

void set_worker_failure_reporter(WorkerFailureReporter reporter) {
    g_reporter.store(reporter ? reporter : &report_to_stderr);
}

void report_worker_failure(std::string_view worker_name, std::string_view what) {
    std::string name(worker_name);
    if (name.empty()) {
        char buf[16] = {};
        if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) name = buf;
    }
    g_reporter.load()(name, what);
}

std::string current_exception_text() {
    try {
        if (auto fault = std::current_exception()) std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    return "unknown exception";
}

// Linux rejects a thread name above 15 bytes plus the terminating zero, so a longer one would
// leave the thread unnamed: "thumbnail-loader" (16 bytes) becomes "thumbnail-loade".
std::string thread_name_prefix(std::string_view name) { return std::string(utf8_prefix(name, 15)); }

Message internal_error_text(std::string_view detail) { return msg("Internal error: {}", detail); }

Message internal_error_text(Message detail) { return msg("Internal error: {}", std::move(detail)); }

Result<WorkerThread> spawn_worker(std::string_view name, std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
    auto state = std::make_shared<WorkerThread::State>();
    // Ownership passes to thread_main, which wraps the pointer in a unique_ptr; only when
    // pthread_create fails is it deleted here.
    auto* start = new Start{thread_name_prefix(name), std::move(body), state};
    pthread_t tid{};
    int rc = pthread_create(&tid, &attr, &thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return Error(ErrorKind::Other, std::strerror(rc));
    }
    // The new thread may already have finished here; thread_main never reads handle, so setting it
    // late does not race with it.
    state->handle = tid;
    WorkerThread t;
    t.state_ = std::move(state);
    return t;
}

WorkerThread& WorkerThread::operator=(WorkerThread&& o) noexcept {
    if (this != &o) {
        // A thread still held must be handed over before state_ is overwritten, or the handle
        // needed to join it would be lost.
        if (state_) finish_in_background(std::move(*this));
        state_ = std::move(o.state_);
    }
    return *this;
}

WorkerThread::~WorkerThread() {
    if (state_) finish_in_background(std::move(*this));
}

void WorkerThread::join() {
    if (!state_) return;
    pthread_join(state_->handle, nullptr);
    state_.reset();
}

void finish_in_background(WorkerThread worker, std::function<void()> ask_to_stop) {
    if (!worker.state_) return;
    std::vector<Handed> done;
    {
        BackgroundSet& set = background_set();
        std::lock_guard lk(set.mutex);
        // Join the ones that ended since the last hand-over, so the set stays
        // as small as the work still running.
        std::erase_if(set.running, [&](Handed& h) {
            if (!ended(*h.state)) return false;
            done.push_back(std::move(h));
            return true;
        });
        // Moving state_ out leaves the parameter empty; otherwise its destructor would hand the
        // same thread over again.
        set.running.push_back(Handed{std::move(worker.state_), std::move(ask_to_stop)});
    }
    // Joined after the set's lock is released; these threads have already set ended, so a join
    // waits only for the tail of thread_main.
    for (const Handed& h : done) pthread_join(h.state->handle, nullptr);
}

std::size_t wait_for_background_workers(std::chrono::milliseconds bound) {
    std::vector<Handed> running;
    {
        BackgroundSet& set = background_set();
        std::lock_guard lk(set.mutex);
        // Taking the whole set lets the stop callbacks and the waits run without its lock; a
        // thread handed over later is not part of this wait.
        running.swap(set.running);
    }
    for (const Handed& h : running)
        if (h.ask_to_stop) h.ask_to_stop();
    // One deadline covers the whole list: with a 1500 ms bound, if the first thread takes 1000 ms
    // the next has 500 ms left.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t left = 0;
    for (const Handed& h : running) {
        if (wait_ended_until(*h.state, deadline)) {
            pthread_join(h.state->handle, nullptr);
        } else {
            // A detached thread can still set ended later, through its own reference to the State.
            pthread_detach(h.state->handle);
            ++left;
        }
    }
    return left;
}

}  // namespace varnwick
