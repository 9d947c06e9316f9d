#include "infra/sftp/sftp_answer_gate.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

// Short enough that a Cancel is heard at once; it also bounds what a wake-up
// that comes late (or never, for a waiter whose count another changed)
// can cost.
constexpr long kSliceNanoseconds = 40'000'000;

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    const timespec slice{0, kSliceNanoseconds};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &slice, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

std::shared_ptr<SftpAnswerGate> SftpAnswerGate::of_this_thread() {
    // Chains hold their gate, so it outlives a thread that ends before them.
    thread_local const std::shared_ptr<SftpAnswerGate> gate = std::make_shared<SftpAnswerGate>();
    return gate;
}

void SftpAnswerGate::done() {
    done_.fetch_add(1);
    if (sleepers_.load() != 0) futex_wake_all(done_);
}

bool SftpAnswerGate::wait(const std::atomic<bool>& answered, bool interruptible) {
    while (!answered.load(std::memory_order_acquire)) {
        if (interruptible && platform::socket_wait_interrupted()) return false;
        const std::uint32_t seen = done_.load();
        sleepers_.fetch_add(1);
        // Looked at again once registered: a chain done in between either
        // sees the sleeper or changed the counter, which ends the wait.
        if (!answered.load(std::memory_order_acquire)) futex_wait(done_, seen);
        sleepers_.fetch_sub(1);
    }
    return true;
}

}  // namespace varnwick
