/*
 * Runs check_latest_release on a worker thread and passes its outcome back through a channel that
 * take() polls without blocking. Cancelling works through a flag the thread shares.
 */
#include "infra/update/release_check_run.hpp"

#include <exception>
#include <utility>

namespace varnwick {

ReleaseCheckRun::ReleaseCheckRun(std::string url, std::string current, std::function<void()> wake) {
    auto channel = make_channel<ReleaseOutcome>();
    outcome_ = std::move(channel.receiver);
    auto thread = spawn_worker("update-check", kDefaultWorkerStack,
                               [url = std::move(url), current = std::move(current), wake = std::move(wake),
                                sender = std::move(channel.sender), cancel = cancel_]() mutable {
        ReleaseOutcome outcome;
        try {
            // An exception becomes an ordinary failed outcome, so the receiver still gets its
            // text.
            outcome = check_latest_release(url, current, cancel);
        } catch (const std::exception& e) {
            outcome = ReleaseFailed{ReleaseFailure::Network, e.what()};
        }
        sender.send(std::move(outcome));
        sender.reset();
        // Comes after the send, so a take() prompted by it finds the outcome. It is called after a
        // cancel too, possibly once this object is gone, so it must not rely on it.
        if (wake) wake();
    });
    // Without a thread the sending end is gone with the body: take() reads
    // that as a failed check.
    if (thread) thread_ = std::move(thread).value();
}

ReleaseCheckRun::~ReleaseCheckRun() {
    cancel_.cancel();
    if (thread_.joinable()) finish_in_background(std::move(thread_));
}

std::optional<ReleaseOutcome> ReleaseCheckRun::take() {
    ReleaseOutcome outcome;
    switch (outcome_.try_recv(outcome)) {
        case RecvStatus::Value:
            return outcome;
        case RecvStatus::Empty:
            return std::nullopt;
        case RecvStatus::Disconnected:
            break;
    }
    return ReleaseOutcome{ReleaseFailed{ReleaseFailure::Network, "no answer"}};
}

}  // namespace varnwick
