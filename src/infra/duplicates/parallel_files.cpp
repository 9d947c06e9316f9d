/*
 * Hands the indices 0 to count - 1 to worker threads through a shared atomic counter and passes
 * each finished index back over a channel to the calling thread, which runs the callback there.
 * The channel closes once the last worker drops its sender; that ends the caller's loop, and the
 * joins and the failure check follow. With no workers, the caller does the work itself.
 */
#include "infra/duplicates/parallel_files.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/worker.hpp"
#include "platform/usable_cores.hpp"

namespace varnwick {
namespace {

constexpr unsigned kMostWorkers = 8;
constexpr std::size_t kWorkerStack = 256 * 1024;


// What the workers share: the next index and the first failure.
struct Shared {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::optional<Error> failure;
};

}  // namespace

Status for_each_file_in_parallel(std::size_t count, const CancelFlag& cancel,
                                 const std::function<void(std::size_t)>& work,
                                 const std::function<void(std::size_t)>& finished) {
    // With 16 usable cores and 3 files this gives 3; with 100 files, 8. A result of 0 or 1 starts
    // no thread.
    const std::size_t wanted = std::min<std::size_t>({platform::usable_cores(), kMostWorkers, count});
    auto shared = std::make_shared<Shared>();
    auto channel = make_channel<std::size_t>();
    std::vector<WorkerThread> workers;
    if (wanted > 1) {
        for (std::size_t w = 0; w < wanted; ++w) {
            // The callback and the cancel flag are captured by reference, so the workers must be
            // joined before this call returns.
            auto thread = spawn_worker("duplicate-hash", kWorkerStack, [shared, &work, &cancel, count,
                                                                        sender = channel.sender] {
                try {
                    for (;;) {
                        if (cancel.is_cancelled()) return;
                        // The counter may run past count, by one step per worker at most.
                        const std::size_t i = shared->next.fetch_add(1);
                        if (i >= count) return;
                        work(i);
                        if (!sender.send(i)) return;
                    }
                } catch (const std::exception& e) {
                    std::lock_guard lock(shared->mutex);
                    // Only the worker that threw stops; its index is never sent, and the others
                    // carry on.
                    if (!shared->failure) shared->failure = Error(ErrorKind::Other, msg("Internal error: {}", e.what()));
                } catch (...) {
                    std::lock_guard lock(shared->mutex);
                    if (!shared->failure) shared->failure = Error(ErrorKind::Other, msg("Internal error: {}", "unknown exception"));
                }
            });
            // Fewer workers than asked for still do all the work; none, and
            // the caller's thread does it below.
            if (thread) workers.push_back(std::move(*thread));
        }
    }
    // Without this the receive loop below would wait forever on the caller's own sender.
    channel.sender = Sender<std::size_t>();  // the workers hold the only senders now
    if (workers.empty()) {
        for (std::size_t i = 0; i < count && !cancel.is_cancelled(); ++i) {
            work(i);
            finished(i);
        }
        return {};
    }
    std::size_t done = 0;
    while (channel.receiver.recv(done) == RecvStatus::Value) finished(done);
    for (WorkerThread& t : workers) t.join();
    std::lock_guard lock(shared->mutex);
    // A cancel alone still returns success, so the caller must check the flag itself.
    if (shared->failure) return *shared->failure;
    return {};
}

}  // namespace varnwick
