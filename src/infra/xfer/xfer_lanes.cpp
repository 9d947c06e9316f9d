#include "infra/xfer/xfer_lanes.hpp"

#include <algorithm>
#include <cstdint>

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
    // Without an ending: the copy is reported done as soon as it is.
    enqueue(
        [copy = std::move(copy)](JobProgress& lane) -> Result<Ending> {
            if (Status s = copy(lane); !s) return std::move(s).take_error();
            return Ending();
        },
        SIZE_MAX);
}

void XferLanes::add_started(Start copy) { enqueue(std::move(copy), kXferStartedLanes); }

void XferLanes::enqueue(Start copy, std::size_t most_lanes) {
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
    if (alive_ < std::min(lanes_, most_lanes) && alive_ < queued_.size() + running_) {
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
    Start copy = std::move(queued_.front());
    queued_.pop_front();
    ++running_;
    lock.unlock();
    std::optional<Start> refused;
    if (auto started = begin(std::move(copy), true, refused)) (void)end(*started, true);
    lock.lock();
}

void XferLanes::run() {
    // A lane that waits on a server hears the job's Cancel as the job does,
    // for a copy's ending as well as its start.
    platform::SocketInterruptScope interrupt([cancel = progress_.cancel] { return cancel.is_cancelled(); });
    std::deque<Started> started;  // oldest first
    std::unique_lock lock(mutex_);
    while (true) {
        // The oldest ending runs once enough are ahead of it, or when there
        // is nothing new to start meanwhile.
        if (!started.empty() && (started.size() >= kXferLaneEndsAhead || queued_.empty())) {
            Started oldest = std::move(started.front());
            started.pop_front();
            lock.unlock();
            const bool ended = end(oldest, false);
            lock.lock();
            if (ended) continue;
            std::vector<Start> refused;
            refused.push_back(std::move(oldest.start));
            give_back(std::move(refused), started, lock);
            return;
        }
        work_.wait(lock, [&] { return closing_ || !queued_.empty(); });
        if (queued_.empty()) return;
        Start copy = std::move(queued_.front());
        queued_.pop_front();
        ++running_;
        // The owner, waiting for room, is woken once half the queue is free,
        // and fills it up in one go rather than a copy per wake.
        const bool room = queued_.size() <= lanes_ / 2;
        lock.unlock();
        if (room) room_.notify_one();
        std::optional<Start> refused;
        auto begun = begin(std::move(copy), false, refused);
        lock.lock();
        if (begun) started.push_back(std::move(*begun));
        if (!refused) continue;
        std::vector<Start> copies;
        copies.push_back(std::move(*refused));
        give_back(std::move(copies), started, lock);
        return;
    }
}

void XferLanes::give_back(std::vector<Start> copies, std::deque<Started>& started,
                          std::unique_lock<std::mutex>& lock) {
    // The server allows no more: this lane ends, and its copies wait for one
    // of those left (or for the owner).
    lock.unlock();
    while (!started.empty()) {
        if (!end(started.front(), false)) copies.push_back(std::move(started.front().start));
        started.pop_front();
    }
    lock.lock();
    running_ -= copies.size();
    --alive_;
    lanes_ = std::min(lanes_, alive_);
    if (!failure_) {
        for (auto it = copies.rbegin(); it != copies.rend(); ++it) queued_.push_front(std::move(*it));
    }
    lock.unlock();
    work_.notify_one();
    room_.notify_one();
}

bool XferLanes::refuses_lane(const Status& status, const JobProgress& lane, bool owner) const {
    return !owner && !status && status.error().kind == ErrorKind::TooManyOpen && !lane.cancel.is_cancelled();
}

std::optional<XferLanes::Started> XferLanes::begin(Start copy, bool owner, std::optional<Start>& refused) {
    // Whatever the lane reports goes to the job through done().
    auto lane = std::make_unique<JobProgress>();
    lane->cancel = progress_.cancel;
    lane->byte_progress = progress_.byte_progress;
    lane->now = progress_.now;
    std::optional<platform::SocketInterruptScope> interrupt;
    if (owner) interrupt.emplace([cancel = lane->cancel] { return cancel.is_cancelled(); });
    Result<Ending> ending = Error();
    try {
        ending = copy(*lane);
    } catch (...) {
        ending = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
    }
    if (!ending) {
        Status failed = std::move(ending).take_error();
        if (refuses_lane(failed, *lane, owner)) {
            refused = std::move(copy);
            return std::nullopt;
        }
        done(*lane, std::move(failed));
        return std::nullopt;
    }
    if (!ending.value()) {
        done(*lane, Status{});
        return std::nullopt;
    }
    return Started{std::move(copy), std::move(lane), std::move(ending).value()};
}

bool XferLanes::end(Started& copy, bool owner) {
    std::optional<platform::SocketInterruptScope> interrupt;
    if (owner) interrupt.emplace([cancel = copy.progress->cancel] { return cancel.is_cancelled(); });
    Status status;
    try {
        status = copy.ending();
    } catch (...) {
        status = Error(ErrorKind::Other, worker_failure_text(std::current_exception()));
    }
    if (refuses_lane(status, *copy.progress, owner)) return false;
    done(*copy.progress, std::move(status));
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
