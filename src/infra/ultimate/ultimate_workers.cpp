/*
 * Keeps one process-wide list of worker threads, guarded by a single mutex. A spawned thread runs
 * its body under an EndMark, which sets the entry's flag and wakes waiters; the thread stays in
 * the list until one of the join functions finds that flag and joins it. For closing, the other
 * functions count machine writers, set stop flags or abandon requests, and the timed join then
 * collects what has ended.
 */
#include "infra/ultimate/ultimate_workers.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/worker.hpp"

namespace varnwick {
namespace {

struct Running {
    WorkerThread thread;
    // Shared with the thread's EndMark, so the flag lasts as long as either side needs it.
    std::shared_ptr<std::atomic<bool>> ended;
    std::shared_ptr<UltimateClient> client;
    UltimateWorkerKind kind;
};

struct Workers {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<Running> list;
};

Workers& workers() {
    // Lives as long as the process: a worker may end while statics go.
    static auto* all = new Workers();
    return *all;
}

// Marks the end however the body leaves, a fault included.
class EndMark {
public:
    explicit EndMark(std::shared_ptr<std::atomic<bool>> ended) : ended_(std::move(ended)) {}
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;
    ~EndMark() {
        Workers& w = workers();
        {
            // Set under the lock so that a waiter cannot test the flag, miss this change and then
            // sleep through the notification.
            std::lock_guard lk(w.lock);
            ended_->store(true);
        }
        w.ended.notify_all();
    }

private:
    std::shared_ptr<std::atomic<bool>> ended_;
};

// The caller must hold the lock. Joining under it cannot deadlock on EndMark, which needs the lock
// no more once the flag is set.
std::size_t join_ended_locked(std::vector<Running>& list) {
    std::erase_if(list, [](Running& r) {
        if (!r.ended->load()) return false;
        r.thread.join();
        return true;
    });
    return list.size();
}

}  // namespace

Status ultimate_spawn_worker(std::string_view name, std::shared_ptr<UltimateClient> client, UltimateWorkerKind kind,
                             std::function<void()> body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    Workers& w = workers();
    // Listed before it runs, so that an exit looking now already sees it.
    std::lock_guard lk(w.lock);
    // A body that finishes at once waits in EndMark for this lock, so its flag is never set before
    // its entry is listed.
    auto thread = spawn_worker(name, kDefaultWorkerStack, [ended, body = std::move(body)] {
        EndMark mark(ended);
        body();
    });
    if (!thread) return thread.error();
    w.list.push_back(Running{std::move(thread).value(), std::move(ended), std::move(client), kind});
    return {};
}

std::size_t ultimate_join_ended_workers() {
    Workers& w = workers();
    std::lock_guard lk(w.lock);
    return join_ended_locked(w.list);
}

std::size_t ultimate_machine_writers_running() {
    Workers& w = workers();
    std::lock_guard lk(w.lock);
    return static_cast<std::size_t>(std::count_if(
        w.list.begin(), w.list.end(), [](const Running& r) { return r.kind.writes_machine && !r.ended->load(); }));
}

void ultimate_ask_workers_to_stop() {
    Workers& w = workers();
    std::lock_guard lk(w.lock);
    for (const Running& r : w.list)
        if (r.kind.stop) r.kind.stop->store(true);
}

void ultimate_abandon_running_workers() {
    Workers& w = workers();
    std::lock_guard lk(w.lock);
    for (const Running& r : w.list)
        if (!r.ended->load() && r.client) r.client->abandon_requests();
}

bool ultimate_join_workers_within(std::chrono::milliseconds limit) {
    Workers& w = workers();
    std::unique_lock lk(w.lock);
    // A time-out is no error: with three workers listed and two ended, those two are joined and
    // the result is false.
    w.ended.wait_for(lk, limit, [&] {
        return std::all_of(w.list.begin(), w.list.end(), [](const Running& r) { return r.ended->load(); });
    });
    return join_ended_locked(w.list) == 0;
}

}  // namespace varnwick
