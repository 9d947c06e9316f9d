/*
 * Repeats a non-blocking libssh call until it finishes, sleeping in poll between tries and
 * checking for cancellation and the deadline.
 */
#include "infra/sftp/ssh_wait.hpp"

#include <poll.h>

#include <algorithm>

#include "domain/error.hpp"

namespace varnwick {

int SshWait::run(const std::function<int()>& step, int again, int failed) {
    constexpr auto kLookAgain = std::chrono::milliseconds(20);
    // The step runs once before either check, so a call that finishes at once succeeds even when
    // already cancelled.
    for (int rc = step();; rc = step()) {
        if (rc != again) return rc;
        if (cancel_.is_cancelled()) {
            stopped_ = OtherConnectError{cancelled_error().message};
            return failed;
        }
        // Rounds down to whole milliseconds, so less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) {
            stopped_ = on_deadline_;
            return failed;
        }
        // Wakes early on incoming data, but after 20 ms at the latest so that a cancel is noticed;
        // with 7 ms left it waits only 7.
        pollfd p{static_cast<int>(ssh_get_fd(session_)), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kLookAgain)).count()));
    }
}

}  // namespace varnwick
