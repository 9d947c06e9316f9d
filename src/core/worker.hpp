#pragma once
// Named worker threads with a chosen stack size, and the guard that turns an
// escaping exception into the "Internal error: {}" result.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

constexpr std::size_t kDefaultWorkerStack = 8u << 20;

// A joinable thread; detached on destruction unless joined first.
class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(WorkerThread&& o) noexcept;
    WorkerThread& operator=(WorkerThread&& o) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    bool joinable() const { return started_; }
    void join();
    void detach();

private:
    friend Result<WorkerThread> spawn_worker(std::string_view, std::size_t, std::function<void()>);
    unsigned long handle_ = 0;
    bool started_ = false;
};

// Starts `body` on a new thread named `name` (the kernel keeps 15 bytes).
// Fails with the system's text when no thread can be made.
Result<WorkerThread> spawn_worker(std::string_view name, std::size_t stack_bytes, std::function<void()> body);

// The first 15 bytes of a name, cut at a UTF-8 boundary.
std::string thread_name_prefix(std::string_view name);

// "Internal error: {}" / "Внутренняя ошибка: {}" with the detail filled in.
std::string internal_error_text(std::string_view detail);

// Runs a worker body; whatever it throws becomes an internal error value.
template <class F>
auto run_guarded(F&& body) -> decltype(body()) {
    using R = decltype(body());
    try {
        return body();
    } catch (const std::exception& e) {
        return R(Error(ErrorKind::Other, internal_error_text(e.what())));
    } catch (...) {
        return R(Error(ErrorKind::Other, internal_error_text("unknown exception")));
    }
}

}  // namespace varnwick
