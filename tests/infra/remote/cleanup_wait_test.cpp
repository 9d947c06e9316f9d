// The clean-up after a Cancel gets one bound for all of its steps on a
// thread, not one per step: each step of an upload's clean-up (awaited
// answers, the handle, the temporary) would otherwise make a silent server
// cost the bound again, and a Cancel would end the job late.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "infra/remote/cleanup_wait.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whether the thread's waits give up now, asked right after `since`; a
// machine too busy to ask within the bound cannot say "not yet".
std::optional<bool> gives_up_soon_after(Clock::time_point since) {
    const bool answer = platform::socket_wait_interrupted();
    if (!answer && Clock::now() - since >= kRemoteCleanupBound) return std::nullopt;
    return answer;
}

TEST(RemoteCleanupWait, StepsAfterOneCancelShareOneBound) {
    std::atomic<bool> cancelled{false};
    platform::SocketInterruptScope job([&] { return cancelled.load(); });
    EXPECT_FALSE(remote_cleanup_under_way());
    {
        const RemoteCleanupWait before_cancel;
        EXPECT_TRUE(remote_cleanup_under_way());
        EXPECT_FALSE(platform::socket_wait_interrupted()) << "no Cancel: the clean-up waits as always";
    }
    cancelled = true;
    {
        const Clock::time_point began = Clock::now();
        const RemoteCleanupWait first;
        const auto soon = gives_up_soon_after(began);
        EXPECT_NE(soon, std::optional<bool>(true)) << "a live server gets the bound to answer";
        std::this_thread::sleep_for(kRemoteCleanupBound + 20ms);
        EXPECT_TRUE(platform::socket_wait_interrupted());
        // The question copied for a watcher on another thread answers alike.
        auto question = platform::socket_interrupt_of_this_thread();
        bool elsewhere = false;
        std::thread([&] { elsewhere = question(); }).join();
        EXPECT_TRUE(elsewhere);
        const RemoteCleanupWait nested;
        EXPECT_TRUE(platform::socket_wait_interrupted()) << "a step inside a step shares its bound";
    }
    {
        const RemoteCleanupWait second;
        EXPECT_TRUE(platform::socket_wait_interrupted()) << "the next step of the same Cancel waits no more";
    }
    EXPECT_FALSE(remote_cleanup_under_way());
}

TEST(RemoteCleanupWait, AnotherJobGetsABoundOfItsOwn) {
    {
        platform::SocketInterruptScope job([] { return true; });
        const RemoteCleanupWait step;
        std::this_thread::sleep_for(kRemoteCleanupBound + 20ms);
        EXPECT_TRUE(platform::socket_wait_interrupted());
    }
    platform::SocketInterruptScope next_job([] { return true; });
    const Clock::time_point began = Clock::now();
    const RemoteCleanupWait step;
    EXPECT_NE(gives_up_soon_after(began), std::optional<bool>(true));
}

}  // namespace
}  // namespace varnwick
