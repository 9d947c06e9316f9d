/*
 * Spreads the writing of an archive's members over a small pool of threads fed through one bounded
 * queue. The job's thread hands members to submit() and then calls drain(); a worker takes a task
 * in run(), writes the file and records any failure under the mutex. The failure with the lowest
 * index wins, and later members give way to it through the atomic failed_at_. Workers add only to
 * atomic counts, which report() merges into the job's progress without a lock, so submit(),
 * drain() and report() belong to one thread.
 */
#include "infra/archive/extract_writers.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "domain/message.hpp"
#include "platform/usable_cores.hpp"

namespace varnwick {
namespace {

constexpr unsigned kMostWriters = 4;
constexpr std::size_t kWriterStack = 512 * 1024;

}  // namespace

ExtractWriters::ExtractWriters(const ArchiveListing& listing, const platform::AnchoredFolder& destination,
                               bool overwrite, JobProgress& progress)
    : listing_(listing), destination_(destination), overwrite_(overwrite), progress_(progress) {
    // At least two and at most four: one core gives 2, three give 3, sixteen give 4. A thread that
    // does not start is left out. With none at all the queue limit in submit() is 0 and it would
    // wait without end, so callers ask running() first.
    const unsigned wanted = std::min(kMostWriters, std::max(2u, platform::usable_cores()));
    for (unsigned i = 0; i < wanted; ++i) {
        auto thread = spawn_worker("archive-write", kWriterStack, [this] { run(); });
        if (thread) threads_.push_back(std::move(*thread));
    }
}

ExtractWriters::~ExtractWriters() { stop_and_join(); }

void ExtractWriters::stop_and_join() {
    {
        std::lock_guard lock(mutex_);
        // A worker leaves run() only on an empty queue, and its wait lets an empty queue through
        // only once closing_ is set.
        closing_ = true;
        queue_.clear();  // only what a worker holds is finished
    }
    changed_.notify_all();
    for (WorkerThread& t : threads_) t.join();
    threads_.clear();
}

void ExtractWriters::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            // Raised under the lock that took the task, so drain() cannot see an empty queue and
            // no busy worker while a member is in hand.
            ++busy_;
        }
        // As when members are written one after another: a member before
        // a failed one is still written, one after it is not; a cancel
        // stops the reading of the archive, not the writing of bytes
        // already read.
        const bool reads_archive = !task.bytes;
        const auto check_cancel = [this, index = task.index, reads_archive]() -> Status {
            // failed_at_ starts at SIZE_MAX, so nothing gives way before the first failure. Once
            // member 5 fails, member 6 stops and member 4 goes on.
            if ((reads_archive && progress_.cancel.is_cancelled()) ||
                failed_at_.load(std::memory_order_relaxed) < index)
                return cancelled_error();
            return {};
        };
        std::optional<Error> error;
        // An exception leaving the thread function would end the program, so it becomes this
        // member's failure.
        try {
            auto wrote = archive_write_member_file(listing_, task.index, destination_, task.relative, overwrite_,
                                                   task.bytes ? &*task.bytes : nullptr, check_cancel, counts_);
            if (!wrote) {
                error = wrote.error();
            } else if (*wrote) {
                written_.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (const std::bad_alloc&) {
            error = Error(ErrorKind::OutOfMemory, msg("out of memory"));
        } catch (const std::exception& e) {
            error = Error(ErrorKind::Other, internal_error_text(e.what()));
        }
        {
            std::lock_guard lock(mutex_);
            // Given back only after the write, so the budget covers members being written as well
            // as those waiting.
            if (task.bytes) queued_bytes_ -= task.bytes->size();
            --busy_;
            // A member that gave up because an earlier one failed is not
            // the failure to tell.
            const bool gave_way = error && error->is_cancelled() && failed_at_.load() < task.index;
            // If member 7 fails first and member 5 after it, 5 replaces 7.
            if (error && !gave_way && (!failure_ || task.index < failure_->index)) {
                failure_ = MemberWriteFailure{task.index, std::move(*error), std::move(task.relative)};
                failed_at_.store(task.index);
            }
        }
        changed_.notify_all();
    }
}

void ExtractWriters::submit(std::size_t index, std::string relative,
                            std::optional<std::vector<std::uint8_t>> bytes) {
    const std::uint64_t size = bytes ? bytes->size() : 0;
    std::unique_lock lock(mutex_);
    // Enough waits for every worker to take the next member at once; the
    // reading thread reports while it waits.
    while (!failure_ && (queue_.size() >= 2 * threads_.size() || (size > 0 && queued_bytes_ + size > kQueuedBytes &&
                                                                  queued_bytes_ > 0))) {
        // The timeout keeps progress moving when no worker finishes; the lock is let go so that
        // reporting does not hold the workers up.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        report(false);
        lock.lock();
    }
    // The member is dropped without a word; the caller learns of it from failed() or drain().
    if (failure_) return;
    queued_bytes_ += size;
    queue_.push_back(Task{index, std::move(relative), std::move(bytes)});
    lock.unlock();
    changed_.notify_one();
}

std::optional<MemberWriteFailure> ExtractWriters::drain() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() || busy_ > 0) {
        // What waits behind a failure is not written.
        if (failure_) {
            // Earlier members stay queued: one of them may fail too and then becomes the failure
            // to tell.
            std::erase_if(queue_, [&](const Task& t) { return t.index > failure_->index; });
            queued_bytes_ = 0;
            for (const Task& t : queue_) queued_bytes_ += t.bytes ? t.bytes->size() : 0;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        report(false);
        lock.lock();
    }
    return failure_;
}

bool ExtractWriters::failed() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
}

void ExtractWriters::report(bool forced) {
    const std::uint64_t done = counts_.done.load(std::memory_order_relaxed);
    const std::uint64_t skipped = counts_.skipped.load(std::memory_order_relaxed);
    // Only the growth since the last merge is added, as the reading thread may add to the same
    // totals: with 500 counted and 300 merged, 200 go in.
    progress_.done += done - merged_done_;
    progress_.skipped += skipped - merged_skipped_;
    merged_done_ = done;
    merged_skipped_ = skipped;
    job_progress_report(progress_, forced);
}

}  // namespace varnwick
