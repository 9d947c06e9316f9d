#pragma once
// Where a thread waits for the last answers of the request chains it
// started (the uploads of a folder's small files, each a chain on the
// connection's own thread). A future per chain woke the waiting thread for
// every file it ended, through a futex shared between processes and a
// once-only call per answer; the gate is one counter per thread, told by
// every chain it started when that chain is done, and it wakes its thread
// only once a few more are done than it waits for: the server answers a
// connection in order, so the next few chains of the thread end together
// and their ends then find their answers there, without a wake-up each.
#include <atomic>
#include <cstdint>
#include <memory>

namespace varnwick {

class SftpAnswerGate {
public:
    // The gate of the calling thread, made on first use.
    static std::shared_ptr<SftpAnswerGate> of_this_thread();

    // A chain that will tell done() once; on the thread that waits for it.
    void started() { started_.fetch_add(1, std::memory_order_relaxed); }
    // A chain is done: its answer is stored and `answered` of it set before.
    // Any thread.
    void done();

    // Waits until `answered` is set; with `interruptible`, gives up (false)
    // as soon as this thread's interrupt scope says so (a job's Cancel),
    // looked at every few hundredths of a second.
    bool wait(const std::atomic<bool>& answered, bool interruptible);

    // How many more done chains than the one waited for wake the waiting
    // thread at the earliest: up to this many that it started and that are
    // not done yet.
    static constexpr std::uint32_t kWakeAfter = 4;

private:
    std::atomic<std::uint32_t> done_{0};  // the futex word
    std::atomic<std::uint32_t> started_{0};
    std::atomic<std::uint32_t> wake_at_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace varnwick
