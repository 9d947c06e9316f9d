#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/worker.hpp"
#include "infra/worker_hooks.hpp"
#include "platform/crash_log.hpp"
#include "platform/folder_watch.hpp"
#include "platform/process_launch.hpp"
#include "support/fresh_process.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// With the program's hooks: a worker's fault is one block in the crash log,
// and the exit wait ends the platform's own threads (the folder-watch reader
// and the reaper of a launched program that runs on) at once instead of
// waiting out its bound. Run alone: the hooks stay installed and the watch
// reader stays stopped.
TEST(WorkerHooks, DISABLED_FaultsReachTheCrashLogAndTheExitStopsPlatformThreads) {
    test::TempFolder folder("worker-hooks");
    const std::string log = folder.path() + "/crash.log";
    install_crash_log(log);
    install_worker_hooks();

    auto faulty = spawn_worker("list-faulty", 0, [] { throw std::runtime_error("the listing broke"); });
    ASSERT_TRUE(faulty.ok());
    faulty->join();

    std::atomic<int> changes{0};
    auto watch = platform::watch_folder(folder.path(), [&] { ++changes; });
    ASSERT_NE(watch, nullptr);
    // Outlives the wait unless the reaper is told to stop; ends on its own
    // soon after.
    const platform::LaunchRequest sleeper{{"sh", "-c", "exec sleep 4 >/dev/null 2>&1"}, std::nullopt};
    ASSERT_TRUE(platform::launch_detached(sleeper).ok());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_background_workers(10s), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(occurrences(written, "fault in thread list-faulty:\nthe listing broke\n"), 1u) << written;
}

TEST(WorkerHooks, FaultsReachTheCrashLogAndTheExitStopsPlatformThreads) {
    std::string out;
    EXPECT_TRUE(test::case_passes_alone(
        "WorkerHooks.DISABLED_FaultsReachTheCrashLogAndTheExitStopsPlatformThreads", "", out))
        << out;
}

}  // namespace
}  // namespace varnwick
