#pragma once
// The memory that the pictures being converted side by side may hold
// together (conversions and size estimates alike). One worker per processor
// is not a bound: eight large pictures at once would take gigabytes. Each
// conversion asks for its share once its picture's size is known, before the
// pixels are allocated, and gives it back when its output is written.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/cancel.hpp"
#include "infra/preview/image_limits.hpp"

namespace varnwick {

class DecodeMemoryBudget {
public:
    explicit DecodeMemoryBudget(std::uint64_t limit) : limit_(limit) {}
    void set_limit(std::uint64_t limit);
    std::uint64_t limit() const;
    // The most held at once since the last reset, and by how many conversions.
    std::uint64_t peak_bytes() const;
    unsigned peak_holders() const;
    void reset_peaks();

private:
    friend class DecodeMemoryTicket;
    mutable std::mutex mutex_;
    std::condition_variable given_back_;
    std::uint64_t limit_;
    std::uint64_t in_use_ = 0;
    unsigned holders_ = 0;
    std::uint64_t peak_bytes_ = 0;
    unsigned peak_holders_ = 0;
};

// The budget of this process: an eighth of the machine's memory, at least
// 512 MiB and at most 2 GiB.
DecodeMemoryBudget& imgconv_memory_budget();

// One conversion's share. A conversion holding none waits until its share
// fits beside the others' (one larger than the whole budget waits until it
// is alone); one that holds some already grows without waiting, so two
// conversions never wait for each other. The share is given back when the
// ticket ends.
class DecodeMemoryTicket final : public DecodeMemoryGate {
public:
    DecodeMemoryTicket(DecodeMemoryBudget& budget, const CancelFlag& cancel) : budget_(budget), cancel_(cancel) {}
    ~DecodeMemoryTicket() override;
    DecodeMemoryTicket(const DecodeMemoryTicket&) = delete;
    DecodeMemoryTicket& operator=(const DecodeMemoryTicket&) = delete;

    // Reserves the picture's bytes times the copies a conversion makes of it
    // (the decoded picture, its converted layout, the encoder's own).
    Status admit(std::uint64_t pixel_bytes) override;

private:
    DecodeMemoryBudget& budget_;
    CancelFlag cancel_;
    std::uint64_t held_ = 0;
};

}  // namespace varnwick
