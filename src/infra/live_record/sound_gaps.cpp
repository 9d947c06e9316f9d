#include "infra/live_record/sound_gaps.hpp"

namespace varnwick {
namespace {
// The receiver's own rule: a block this far ahead of the expected one starts
// the order over.
constexpr std::uint16_t kStartsOver = 8;
}  // namespace

std::uint64_t SoundGapTracker::lost_before(std::uint16_t sequence) {
    std::uint64_t lost = 0;
    if (last_sequence) {
        const auto delta = static_cast<std::uint16_t>(sequence - *last_sequence);
        // Numbers behind the last one (0x8000 and up) are duplicates or a
        // renumbered stream, never lost sound.
        if (delta > 1 && delta < kStartsOver) lost = delta - 1u;
    }
    last_sequence = sequence;
    return lost;
}

}  // namespace varnwick
