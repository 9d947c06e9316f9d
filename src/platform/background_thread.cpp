/*
 * Passes thread starts to a starter held in an atomic pointer, so it can be replaced while other
 * threads start work. The fallback ignores the stop request.
 */
#include "platform/background_thread.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_name.hpp"

namespace varnwick::platform {
namespace {

// Without the program's starter nobody waits at exit: the threads are held,
// never destroyed, and end with the process.
bool start_kept_until_exit(std::string_view name, std::function<void()> body, std::function<void()>) {
    static std::mutex mutex;
    // Allocated and never freed, because destroying a joinable std::thread at exit would call
    // std::terminate.
    static auto* kept = new std::vector<std::thread>;
    try {
        std::lock_guard lk(mutex);
        // The name is copied, since the caller's view may be gone when the thread runs.
        kept->emplace_back([name = std::string(name), body = std::move(body)] {
            name_this_thread(name);
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::atomic<BackgroundThreadStarter> g_starter{&start_kept_until_exit};

}  // namespace

void set_background_thread_starter(BackgroundThreadStarter starter) {
    // Null brings back the fallback, so g_starter can be called without a test.
    g_starter.store(starter ? starter : &start_kept_until_exit);
}

bool start_background_thread(std::string_view name, std::function<void()> body, std::function<void()> ask_to_stop) {
    return g_starter.load()(name, std::move(body), std::move(ask_to_stop));
}

}  // namespace varnwick::platform
