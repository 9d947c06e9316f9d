/*
 * Copies share one mutex-guarded wake-up, which request() runs under the lock, so it must not
 * re-enter the notifier.
 */
#include "core/repaint.hpp"

namespace varnwick {

RepaintNotifier::RepaintNotifier() : s_(std::make_shared<State>()) {}

void RepaintNotifier::attach(std::function<void()> wake) const {
    std::lock_guard lk(s_->mutex);
    s_->wake = std::move(wake);
}

void RepaintNotifier::request() const {
    std::lock_guard lk(s_->mutex);
    if (s_->wake) s_->wake();
}

}  // namespace varnwick
