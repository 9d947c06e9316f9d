#include "core/worker.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
    try {
        start->body();
    } catch (...) {
        // A body that throws must not take the process down; bodies that
        // report results wrap themselves in run_guarded.
    }
    return nullptr;
}

}  // namespace

std::string thread_name_prefix(std::string_view name) { return std::string(utf8_prefix(name, 15)); }

std::string internal_error_text(std::string_view detail) {
    return trf("Internal error: {}", "Внутренняя ошибка: {}", detail);
}

Result<WorkerThread> spawn_worker(std::string_view name, std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
    auto* start = new Start{thread_name_prefix(name), std::move(body)};
    pthread_t tid{};
    int rc = pthread_create(&tid, &attr, &thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return Error(ErrorKind::Other, std::strerror(rc));
    }
    WorkerThread t;
    t.handle_ = static_cast<unsigned long>(tid);
    t.started_ = true;
    return t;
}

WorkerThread::WorkerThread(WorkerThread&& o) noexcept : handle_(o.handle_), started_(o.started_) { o.started_ = false; }

WorkerThread& WorkerThread::operator=(WorkerThread&& o) noexcept {
    if (this != &o) {
        detach();
        handle_ = o.handle_;
        started_ = o.started_;
        o.started_ = false;
    }
    return *this;
}

WorkerThread::~WorkerThread() { detach(); }

void WorkerThread::join() {
    if (!started_) return;
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    started_ = false;
}

void WorkerThread::detach() {
    if (!started_) return;
    pthread_detach(static_cast<pthread_t>(handle_));
    started_ = false;
}

}  // namespace varnwick
