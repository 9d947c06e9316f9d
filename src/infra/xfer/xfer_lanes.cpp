#include "infra/xfer/xfer_lanes.hpp"

namespace varnwick {

XferLanes::XferLanes(JobProgress& progress, std::size_t lanes) : progress_(progress), lanes_(std::max<std::size_t>(lanes, 1)) {}

XferLanes::~XferLanes() {
    (void)finish();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
}

bool XferLanes::failed() const {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
}

void XferLanes::add(Copy copy) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || queued_.size() < lanes_; });
    if (failure_) return;
    queued_.push_back(std::move(copy));
    if (threads_.size() < lanes_ && threads_.size() < queued_.size() + running_) {
        threads_.emplace_back([this] { run(); });
    }
    lock.unlock();
    changed_.notify_all();
}

Status XferLanes::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.empty() && running_ == 0; });
    if (failure_) return *failure_;
    return {};
}

void XferLanes::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
        if (queued_.empty()) return;
        Copy copy = std::move(queued_.front());
        queued_.pop_front();
        ++running_;
        // Whatever the lane reports goes to the job through done().
        JobProgress lane;
        lane.cancel = progress_.cancel;
        lane.byte_progress = progress_.byte_progress;
        lane.now = progress_.now;
        lock.unlock();
        Status status;
        try {
            status = copy(lane);
        } catch (...) {
            status = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
        }
        done(lane, std::move(status));
        lock.lock();
    }
}

void XferLanes::done(JobProgress& lane, Status status) {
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
    }
    changed_.notify_all();
}

}  // namespace varnwick
