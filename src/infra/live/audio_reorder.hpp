#pragma once
// Puts the device's numbered sound blocks back in order: up to three blocks
// wait for a missing one, which becomes silence once a block four or more
// ahead arrives; a jump of eight or more starts over without silence.
#include <array>
#include <cstdint>
#include <cstring>

#include "infra/live/live_capture_sinks.hpp"

namespace varnwick {

class AudioReorder {
public:
    enum class Verdict : std::uint8_t { Accepted, Ignored };

    // Hands blocks on through deliver(AudioBlock, sequence) in order; stops
    // at the first delivery that returns false and returns Ignored then too.
    // Ignored: a late or duplicate block, which does not count as arrival.
    template <class Deliver>
    Verdict add(std::uint16_t seq, AudioBlock block, Deliver&& deliver, bool& failed) {
        failed = false;
        if (!known_) expected_ = seq;
        const auto d = static_cast<std::uint16_t>(seq - expected_);
        if (d >= 0x8000) return Verdict::Ignored;
        if (d >= 8) {
            clear();
            expected_ = seq;
        } else if (d >= 4) {
            while (static_cast<std::uint16_t>(seq - expected_) > 3) {
                if (!hand_on(deliver)) {
                    failed = true;
                    return Verdict::Ignored;
                }
            }
        }
        Slot& slot = slots_[seq % 4];
        if (slot.valid) return Verdict::Ignored;
        std::memcpy(slot.block.data(), block.data(), kAudioBlockBytes);
        slot.valid = true;
        while (slots_[expected_ % 4].valid) {
            if (!hand_on(deliver)) {
                failed = true;
                return Verdict::Ignored;
            }
        }
        known_ = true;
        return Verdict::Accepted;
    }

    // A stall: the order is forgotten, the next block goes out at once.
    void forget() {
        clear();
        known_ = false;
    }
    bool known() const { return known_; }

private:
    struct Slot {
        bool valid = false;
        std::array<std::uint8_t, kAudioBlockBytes> block{};
    };

    template <class Deliver>
    bool hand_on(Deliver& deliver) {
        Slot& slot = slots_[expected_ % 4];
        const bool ok = slot.valid ? deliver(AudioBlock(slot.block), expected_) : deliver(AudioBlock(silence_), expected_);
        slot.valid = false;
        ++expected_;
        return ok;
    }
    void clear() {
        for (Slot& s : slots_) s.valid = false;
    }

    std::array<Slot, 4> slots_{};
    std::array<std::uint8_t, kAudioBlockBytes> silence_{};
    std::uint16_t expected_ = 0;
    bool known_ = false;
};

}  // namespace varnwick
