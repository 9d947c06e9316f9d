/*
 * Makes conversions wait until their pictures fit into a shared memory budget. A ticket's first
 * reservation may block on the budget's condition variable; its destructor returns the share and
 * wakes the waiters, as does a new limit. The counters change under the budget's mutex, but a
 * ticket's own `held_` is read without it, so one ticket belongs to one thread at a time.
 */
#include "infra/imgconv/decode_memory.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "domain/error.hpp"
#include "platform/system_memory.hpp"

namespace varnwick {
namespace {

constexpr std::uint64_t kCopies = 3;
constexpr std::uint64_t kLeast = 512ull << 20, kMost = 2ull << 30;
// How often a waiting conversion looks whether it was cancelled.
constexpr auto kCancelLook = std::chrono::milliseconds(20);

std::uint64_t times_copies(std::uint64_t bytes) {
    // Saturates instead of wrapping, since a wrapped product would make a huge picture look small.
    return bytes > std::numeric_limits<std::uint64_t>::max() / kCopies ? std::numeric_limits<std::uint64_t>::max()
                                                                       : bytes * kCopies;
}

}  // namespace

void DecodeMemoryBudget::set_limit(std::uint64_t limit) {
    {
        std::lock_guard lock(mutex_);
        limit_ = limit;
    }
    given_back_.notify_all();
}

std::uint64_t DecodeMemoryBudget::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::uint64_t DecodeMemoryBudget::peak_bytes() const {
    std::lock_guard lock(mutex_);
    return peak_bytes_;
}

unsigned DecodeMemoryBudget::peak_holders() const {
    std::lock_guard lock(mutex_);
    return peak_holders_;
}

void DecodeMemoryBudget::reset_peaks() {
    std::lock_guard lock(mutex_);
    // Shares still held count towards the new period, so the peaks restart from the present use
    // and not from 0.
    peak_bytes_ = in_use_;
    peak_holders_ = holders_;
}

DecodeMemoryBudget& imgconv_memory_budget() {
    static DecodeMemoryBudget budget(std::clamp(platform::physical_memory_bytes() / 8, kLeast, kMost));
    return budget;
}

Status DecodeMemoryTicket::admit(std::uint64_t pixel_bytes) {
    const std::uint64_t want = times_copies(pixel_bytes);
    if (want <= held_) return {};
    std::unique_lock lock(budget_.mutex_);
    if (held_ == 0) {
        // The inner minimum keeps the subtraction from going below 0 when growth or a lowered
        // limit has put use above the limit. With a limit of 1000 and 700 in use, 300 is admitted
        // and 301 waits.
        while (budget_.in_use_ > 0 && want > budget_.limit_ - std::min(budget_.limit_, budget_.in_use_)) {
            if (cancel_.is_cancelled()) return cancelled_error();
            budget_.given_back_.wait_for(lock, kCancelLook);
        }
        if (cancel_.is_cancelled()) return cancelled_error();
        // Counted once, on the first reservation; growing a share leaves the number of holders
        // alone.
        ++budget_.holders_;
    }
    budget_.in_use_ += want - held_;
    held_ = want;
    budget_.peak_bytes_ = std::max(budget_.peak_bytes_, budget_.in_use_);
    budget_.peak_holders_ = std::max(budget_.peak_holders_, budget_.holders_);
    return {};
}

DecodeMemoryTicket::~DecodeMemoryTicket() {
    if (held_ == 0) return;
    {
        std::lock_guard lock(budget_.mutex_);
        budget_.in_use_ -= held_;
        --budget_.holders_;
    }
    budget_.given_back_.notify_all();
}

}  // namespace varnwick
