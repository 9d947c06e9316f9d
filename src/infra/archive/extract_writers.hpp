#pragma once
// Writing an archive's members to files on a few worker threads
// ("archive-write") while the job's own thread goes on through the archive:
// a ZIP member is read and inflated by the worker that writes it (each member
// has its own place in the file); a member of another format is handed over
// in memory as the one reader decodes it. Only the job's thread reports
// progress; the workers count. Every worker is joined before the writers go.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "core/worker.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/member_data.hpp"
#include "platform/anchored_write.hpp"

namespace varnwick {

struct MemberWriteFailure {
    std::size_t index = 0;
    Error error;
    std::string relative;
};

class ExtractWriters {
public:
    // Members of other formats up to this size are handed over in memory,
    // and no more than kQueuedBytes of them wait at once; a larger member is
    // written by the reading thread itself.
    static constexpr std::uint64_t kHandedOver = 16ull << 20;
    static constexpr std::uint64_t kQueuedBytes = 64ull << 20;

    ExtractWriters(const ArchiveListing& listing, const platform::AnchoredFolder& destination, bool overwrite,
                   JobProgress& progress);
    ~ExtractWriters();
    ExtractWriters(const ExtractWriters&) = delete;
    ExtractWriters& operator=(const ExtractWriters&) = delete;

    // No worker could be started: the caller writes every member itself.
    bool running() const { return !threads_.empty(); }
    // Queues member `index` for `relative`, with its data when the reading
    // thread took it out already; waits, reporting progress, while the
    // workers are behind.
    void submit(std::size_t index, std::string relative, std::optional<std::vector<std::uint8_t>> bytes);
    // Waits until every queued member is written. The failure of the
    // earliest member in archive order comes back; what was queued after a
    // failure is not written.
    std::optional<MemberWriteFailure> drain();
    bool failed();
    // The workers' counts into the job's progress, and a report.
    void report(bool forced);
    std::uint64_t files_written() const { return written_.load(std::memory_order_relaxed); }

private:
    struct Task {
        std::size_t index = 0;
        std::string relative;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    void run();
    void stop_and_join();

    const ArchiveListing& listing_;
    const platform::AnchoredFolder& destination_;
    const bool overwrite_;
    JobProgress& progress_;
    // The index of the earliest member that failed: later ones give way.
    std::atomic<std::size_t> failed_at_{SIZE_MAX};
    MemberWriteCounts counts_;
    std::atomic<std::uint64_t> written_{0};
    std::uint64_t merged_done_ = 0, merged_skipped_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;
    std::uint64_t queued_bytes_ = 0;
    std::size_t busy_ = 0;
    bool closing_ = false;
    std::optional<MemberWriteFailure> failure_;
    std::vector<WorkerThread> threads_;
};

}  // namespace varnwick
