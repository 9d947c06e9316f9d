#include "infra/xfer/xfer_lanes.hpp"

#include "platform/tcp_socket.hpp"

namespace varnwick {

XferLanes::XferLanes(JobProgress& progress, std::size_t lanes) : progress_(progress), lanes_(std::max<std::size_t>(lanes, 1)) {}

XferLanes::~XferLanes() {
    (void)finish();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

bool XferLanes::failed() const {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
}

void XferLanes::add(Copy copy) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return failure_ || lanes_ == 0 || queued_.size() < lanes_; });
    if (failure_) return;
    if (lanes_ == 0) {
        // Every lane gave way: what they gave back goes first, in order.
        while (!queued_.empty() && !failure_) run_here(lock);
        if (failure_) return;
        queued_.push_back(std::move(copy));
        run_here(lock);
        return;
    }
    queued_.push_back(std::move(copy));
    if (alive_ < lanes_ && alive_ < queued_.size() + running_) {
        if (auto lane = spawn_worker("xfer-lane", kDefaultWorkerStack, [this] { run(); })) {
            ++alive_;
            threads_.push_back(std::move(lane).value());
        } else {
            // No thread to spare: the lanes there are (or the owner) take it.
            lanes_ = alive_;
        }
    }
    lock.unlock();
    work_.notify_one();
}

Status XferLanes::finish() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (lanes_ == 0 && !queued_.empty() && !failure_) {
            run_here(lock);
            continue;
        }
        if (queued_.empty() && running_ == 0) break;
        room_.wait(lock);
    }
    if (failure_) return *failure_;
    return {};
}

void XferLanes::run_here(std::unique_lock<std::mutex>& lock) {
    Copy copy = std::move(queued_.front());
    queued_.pop_front();
    ++running_;
    lock.unlock();
    (void)run_copy(copy, true);
    lock.lock();
}

void XferLanes::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        work_.wait(lock, [&] { return closing_ || !queued_.empty(); });
        if (queued_.empty()) return;
        Copy copy = std::move(queued_.front());
        queued_.pop_front();
        ++running_;
        // The owner, waiting for room, is woken once half the queue is free,
        // and fills it up in one go rather than a copy per wake.
        const bool room = queued_.size() <= lanes_ / 2;
        lock.unlock();
        if (room) room_.notify_one();
        const bool copied = run_copy(copy, false);
        lock.lock();
        if (copied) continue;
        // The server allows no more: this lane ends, and the copy waits for
        // one of those left (or for the owner).
        --running_;
        --alive_;
        lanes_ = std::min(lanes_, alive_);
        if (!failure_) queued_.push_front(std::move(copy));
        lock.unlock();
        work_.notify_one();
        room_.notify_one();
        return;
    }
}

bool XferLanes::run_copy(Copy& copy, bool owner) {
    // Whatever the lane reports goes to the job through done().
    JobProgress lane;
    lane.cancel = progress_.cancel;
    lane.byte_progress = progress_.byte_progress;
    lane.now = progress_.now;
    // A lane that waits on a server hears the job's Cancel as the job does.
    platform::SocketInterruptScope interrupt([cancel = lane.cancel] { return cancel.is_cancelled(); });
    Status status;
    try {
        status = copy(lane);
    } catch (...) {
        status = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
    }
    if (!owner && !status && status.error().kind == ErrorKind::TooManyOpen && !lane.cancel.is_cancelled()) {
        return false;
    }
    done(lane, std::move(status));
    return true;
}

void XferLanes::done(JobProgress& lane, Status status) {
    bool owner_waits_for_it = false;
    {
        std::lock_guard lock(mutex_);
        --running_;
        if (!status && !failure_) {
            failure_ = status.error();
            queued_.clear();
        }
        progress_.done += lane.done;
        progress_.skipped += lane.skipped;
        progress_.links_skipped += lane.links_skipped;
        progress_.files_done += lane.files_done;
        if (!lane.current_item.empty()) progress_.current_item = std::move(lane.current_item);
        job_progress_report(progress_, false);
        owner_waits_for_it = failure_ || (queued_.empty() && running_ == 0);
    }
    if (owner_waits_for_it) room_.notify_one();
}

}  // namespace varnwick
