/*
 * Passes blocks from the copying thread to one writer thread through a single slot, guarded by a
 * mutex and one condition variable that signals both ways. The slot stays filled until its block
 * is written, which is what makes the next put wait.
 */
#include "infra/xfer/xfer_write_behind.hpp"

#include "core/queue.hpp"

namespace varnwick {

XferWriteBehind::XferWriteBehind(ByteSink sink) : sink_(std::move(sink)) {
    auto writer = spawn_worker("xfer-write", kDefaultWorkerStack, [this] { run(); });
    if (writer) writer_ = std::move(writer).value();
}

// A block still pending is written first, but its failure is lost unless finish was called.
XferWriteBehind::~XferWriteBehind() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

Status XferWriteBehind::settled(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return !pending_; });
    // Never cleared, so one failed write fails each later put and finish.
    if (failure_) return *failure_;
    return {};
}

Status XferWriteBehind::put(std::string_view bytes) {
    if (!writer_.joinable()) return sink_(bytes);
    std::unique_lock lock(mutex_);
    if (Status s = settled(lock); !s) return s;
    pending_ = bytes;
    lock.unlock();
    changed_.notify_all();
    return {};
}

Status XferWriteBehind::finish() {
    if (!writer_.joinable()) return {};
    std::unique_lock lock(mutex_);
    return settled(lock);
}

void XferWriteBehind::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || pending_; });
        if (!pending_) return;
        const std::string_view bytes = *pending_;
        lock.unlock();
        Status written = Error();
        // An exception leaving this loop would keep the slot filled and its waiters blocked.
        try {
            written = sink_(bytes);
        } catch (...) {
            written = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
        }
        lock.lock();
        if (!written && !failure_) failure_ = std::move(written).take_error();
        pending_.reset();
        changed_.notify_all();
    }
}

}  // namespace varnwick
