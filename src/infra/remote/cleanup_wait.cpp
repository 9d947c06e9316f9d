#include "infra/remote/cleanup_wait.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;

// When the clean-up under one interrupt scope first found the Cancel (0:
// not yet). Shared, since a watcher on another thread may ask the question.
struct CleanupBudget {
    std::uint64_t scope = 0;
    std::shared_ptr<std::atomic<Clock::rep>> since;
};
thread_local CleanupBudget t_budget;
// Clean-up waits living on this thread: one inside another shares its bound.
thread_local int t_depth = 0;

std::shared_ptr<std::atomic<Clock::rep>> budget_under(std::uint64_t scope) {
    if (t_depth == 0 && (!t_budget.since || t_budget.scope != scope)) {
        t_budget = CleanupBudget{scope, std::make_shared<std::atomic<Clock::rep>>(0)};
    }
    return t_budget.since;
}

// Whether the Cancel came, and if so, whether the shared bound is over; the
// first to find the Cancel starts it.
bool bound_over(const std::function<bool()>& outer, std::atomic<Clock::rep>& since) {
    if (!outer || !outer()) return false;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep began = 0;
    if (since.compare_exchange_strong(began, now)) began = now;
    return Clock::duration(now - began) > kRemoteCleanupBound;
}

}  // namespace

// A step that begins after the Cancel starts the bound at once, not at its
// first wait: the steps of several lanes that wait for one another (SMB
// connects go one at a time) would each get the whole bound in turn.
RemoteCleanupWait::RemoteCleanupWait()
    : scope_([outer = platform::socket_interrupt_of_this_thread(),
              since = budget_under(platform::socket_interrupt_scope_serial())] { return bound_over(outer, *since); }) {
    ++t_depth;
    // Asked once now: when the Cancel came already, that starts the bound.
    (void)platform::socket_wait_interrupted();
}

bool remote_cleanup_under_way() { return t_depth > 0; }

RemoteCleanupWait::~RemoteCleanupWait() { --t_depth; }

}  // namespace varnwick
