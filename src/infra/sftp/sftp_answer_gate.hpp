#pragma once
// Where a thread waits for the last answers of the request chains it
// started (the uploads of a folder's small files, each a chain on the
// connection's own thread). A future per chain cost every answer a
// once-only call and a wake-up through a futex shared between processes;
// the gate is one private futex counter per thread, told by every chain it
// started when that chain is done, and it wakes its thread only while the
// thread sleeps there.
#include <atomic>
#include <cstdint>
#include <memory>

namespace varnwick {

class SftpAnswerGate {
public:
    // The gate of the calling thread, made on first use.
    static std::shared_ptr<SftpAnswerGate> of_this_thread();

    // A chain is done: its answer is stored and `answered` of it set before.
    // Any thread; it wakes the gate's thread if that sleeps there. (Waking it
    // only once a few chains were done saved wake-ups, but a folder of
    // 20,000 small files took longer to upload.)
    void done();

    // Waits until `answered` is set; with `interruptible`, gives up (false)
    // as soon as this thread's interrupt scope says so (a job's Cancel),
    // looked at every few hundredths of a second.
    bool wait(const std::atomic<bool>& answered, bool interruptible);

private:
    std::atomic<std::uint32_t> done_{0};  // the futex word
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace varnwick
