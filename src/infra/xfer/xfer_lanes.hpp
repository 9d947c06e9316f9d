#pragma once
// Small files of a folder copied side by side. Each file of an SFTP copy
// waits on several answers of the server in turn (open, read, end of file,
// close; on upload also the look at the target and the rename), so one file
// after another leaves the connection idle most of the time. A few lanes
// keep the requests of the next files on the same connection while one
// waits, and the local writes overlap as well. Every file still goes through
// the one copy routine with all its rules; only its progress is its lane's
// own, added to the job's when the file is done.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/queue.hpp"
#include "core/worker.hpp"
#include "domain/result.hpp"

namespace varnwick {

// Each small SFTP file waits on two answers in turn (three on upload) while
// the connection could carry many more: 32 lanes keep it busy (a new file's
// upload runs on fewer: see kXferStartedLanes), and a Cancel still waits
// only on each lane's request under way.
inline constexpr std::size_t kXferLanes = 32;
// Lanes that each hold a logged-in connection of their own (SMB): few enough to stay within what a server allows one address, and
// to keep short what a Cancel waits for (each lane's call under way, and a
// lane's first login).
inline constexpr std::size_t kXferConnectionLanes = 4;
// FTP upload lanes: one stores a file while the other renames the file it
// finished into place.
inline constexpr std::size_t kXferStoreLanes = 2;
// Larger files keep the job's byte progress moving as they go, one at a time.
inline constexpr std::uint64_t kXferLaneLargestFile = 1u << 20;
// Copies whose end can wait (see XferLanes::add_started) go on this many
// lanes, each starting up to kXferLaneEndsAhead of them before it waits for
// the end of the oldest: the connection still has as many files on their
// way, and the lanes' threads switch far less often (32 lanes of 8 cost a
// folder of 20,000 small files a tenth to a half more CPU time).
inline constexpr std::size_t kXferStartedLanes = 4;
inline constexpr std::size_t kXferLaneEndsAhead = 64;

// A server that refuses a lane because too many handles, connections or
// sessions are open (ErrorKind::TooManyOpen) gets fewer lanes: the refused
// lane ends and its file goes back to the front of the queue. Once no lane
// is left, the owner's thread copies the rest itself, on the connection it
// holds already; only there does such a refusal fail the copy.
class XferLanes {
public:
    using Copy = std::function<Status(JobProgress&)>;
    // What is left of a copy whose last requests are sent: it waits for the
    // answers and gives the copy's verdict.
    using Ending = std::function<Status()>;
    // A copy up to its ending; the ending runs on the same lane, with the
    // same progress, after the lane started a few copies more. A lane that
    // woke for the end of every file spent more on the wake-ups than on the
    // files.
    using Start = std::function<Result<Ending>(JobProgress&)>;

    explicit XferLanes(JobProgress& progress, std::size_t lanes = kXferLanes);
    ~XferLanes();
    XferLanes(const XferLanes&) = delete;
    XferLanes& operator=(const XferLanes&) = delete;

    // Queues one copy; waits while enough are queued already. After a
    // failure nothing more is started.
    void add(Copy copy);
    // Queues a copy whose ending may wait; the same rules as for add, on at
    // most kXferStartedLanes lanes.
    void add_started(Start start);
    // Waits for every copy queued; the first failure, if any.
    Status finish();
    bool failed() const;

private:
    // A copy started, with its own progress; its ending once it has one.
    struct Started {
        Start start;  // given back when the server refuses the lane
        std::unique_ptr<JobProgress> progress;
        Ending ending;
    };
    // Queues a copy; a new lane starts only while fewer than `most_lanes` run.
    void enqueue(Start copy, std::size_t most_lanes);
    void run();
    // Runs one queued copy on this (the owner's) thread; the lock is let go meanwhile.
    void run_here(std::unique_lock<std::mutex>& lock);
    // Starts `copy` with a progress of its own. Nothing when it is done with
    // already (its verdict reported); its start again in `refused` when the
    // server refused a lane.
    std::optional<Started> begin(Start copy, bool owner, std::optional<Start>& refused);
    // Runs the ending and reports the verdict; false when the server refused
    // a lane, and the copy is to be given back.
    bool end(Started& copy, bool owner);
    // Whether a failure means the server allows no more of what lanes hold.
    bool refuses_lane(const Status& status, const JobProgress& lane, bool owner) const;
    // A lane that the server refused ends: the endings it still holds run
    // first, and every copy refused goes back to the front of the queue.
    void give_back(std::vector<Start> copies, std::deque<Started>& started, std::unique_lock<std::mutex>& lock);
    void done(JobProgress& lane, Status status);

    JobProgress& progress_;
    std::size_t lanes_;  // the most that may run: falls when the server refuses more
    mutable std::mutex mutex_;
    // Two sides wait apart: a lane for a copy to take, the owner for room in
    // the queue or the end. One signal for both woke every lane for each file
    // queued and each file done.
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Start> queued_;
    std::size_t running_ = 0;
    std::size_t alive_ = 0;  // lane threads that still take copies
    std::optional<Error> failure_;
    bool closing_ = false;
    std::vector<WorkerThread> threads_;
};

}  // namespace varnwick
