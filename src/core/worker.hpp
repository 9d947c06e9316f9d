#pragma once
// Named worker threads with a chosen stack size, the guard that turns an
// escaping exception into the "Internal error: {}" result, and the one path a
// worker's fault takes to the program's log.
//
// Every thread has an owner that ends it: the owner joins it, or hands it to
// the exit wait (work whose owner does not need its end, such as a listing a
// closed pane asked for), which waits a bound and leaves a body stuck on the
// network or a device to end with the process.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

constexpr std::size_t kDefaultWorkerStack = 8u << 20;

// Hears a worker body that ended by an exception: the thread's name and the
// exception's text. The program installs one at start-up (the crash log and
// standard error); until then the fault goes to standard error.
using WorkerFailureReporter = void (*)(std::string_view worker_name, std::string_view what);
void set_worker_failure_reporter(WorkerFailureReporter reporter);

// Sends a fault through the installed reporter. Bodies that catch their own
// faults (to give their owner a result) report them here too. An empty name
// stands for the calling thread's name.
void report_worker_failure(std::string_view worker_name, std::string_view what);

// The text of the exception being handled ("unknown exception" for one that
// is not a std::exception). Call inside a catch block only.
std::string current_exception_text();

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(WorkerThread&& o) noexcept = default;
    WorkerThread& operator=(WorkerThread&& o) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // A thread still running is handed to the exit wait.
    ~WorkerThread();

    bool joinable() const { return state_ != nullptr; }
    void join();

    struct State;

private:
    friend Result<WorkerThread> spawn_worker(std::string_view, std::size_t, std::function<void()>);
    friend void finish_in_background(WorkerThread, std::function<void()>);
    std::shared_ptr<State> state_;
};

// Starts `body` on a new thread named `name` (the kernel keeps 15 bytes).
// Fails with the system's text when no thread can be made. A body that
// throws is reported through the failure reporter under its name.
Result<WorkerThread> spawn_worker(std::string_view name, std::size_t stack_bytes, std::function<void()> body);

// Hands a thread whose owner does not wait for it to the exit wait.
// `ask_to_stop`, when given, is called at exit before the wait (for a thread
// that would otherwise run on: a watch, a reaper).
void finish_in_background(WorkerThread worker, std::function<void()> ask_to_stop = {});

// At the program's end: asks the threads handed over to stop, waits up to
// `bound` for them, and leaves those still running to end with the process.
// Gives how many were left.
std::size_t wait_for_background_workers(std::chrono::milliseconds bound);

// How long the program waits at exit for work nobody else waits for.
constexpr std::chrono::milliseconds kExitWaitForWorkers{1500};

// The first 15 bytes of a name, cut at a UTF-8 boundary.
std::string thread_name_prefix(std::string_view name);

// "Internal error: {}" with the detail filled in.
Message internal_error_text(std::string_view detail);
Message internal_error_text(Message detail);

// Runs a worker body; whatever it throws is reported and becomes an internal
// error value.
template <class F>
auto run_guarded(F&& body) -> decltype(body()) {
    using R = decltype(body());
    try {
        return body();
    } catch (...) {
        const std::string what = current_exception_text();
        report_worker_failure({}, what);
        return R(Error(ErrorKind::Other, internal_error_text(what)));
    }
}

}  // namespace varnwick
