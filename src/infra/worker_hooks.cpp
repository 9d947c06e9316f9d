/*
 * Connects the worker code to crash reporting and gives the platform layer a way to start threads
 * through spawn_worker. Faults are reported here only once install_worker_hooks has run.
 */
#include "infra/worker_hooks.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/worker.hpp"
#include "platform/background_thread.hpp"
#include "platform/crash_log.hpp"

namespace varnwick {
namespace {

void report_worker_fault(std::string_view worker_name, std::string_view what) {
    const std::string line = fmt::format("Error: fault in thread {}: {}\n", worker_name, what);
    std::fwrite(line.data(), 1, line.size(), stderr);
    write_crash_block(fmt::format("fault in thread {}:\n{}", worker_name, what));
}

bool start_platform_thread(std::string_view name, std::function<void()> body, std::function<void()> ask_to_stop) {
    auto worker = spawn_worker(name, kDefaultWorkerStack, std::move(body));
    if (!worker) return false;
    // Nobody keeps a handle to this thread, so it is handed over together with the means to ask it
    // to stop.
    finish_in_background(std::move(worker).value(), std::move(ask_to_stop));
    return true;
}

}  // namespace

void install_worker_hooks() {
    set_worker_failure_reporter(&report_worker_fault);
    platform::set_background_thread_starter(&start_platform_thread);
}

}  // namespace varnwick
