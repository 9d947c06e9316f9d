#include "infra/live_record/sound_gaps.hpp"

#include <algorithm>
#include <cmath>

namespace varnwick {
namespace {
// Blocks that may wait in the receiver's reorder window beyond what the
// elapsed time explains.
constexpr std::uint64_t kReorderSlack = 8;
}  // namespace

std::uint64_t SoundGapTracker::lost_before(std::uint16_t sequence, LiveClock::time_point arrival,
                                           std::uint32_t sample_rate) {
    std::uint64_t lost = 0;
    if (last_sequence) {
        auto delta = static_cast<std::uint16_t>(sequence - *last_sequence);
        // Numbers behind the last one (0x8000 and up) are duplicates or a
        // renumbered stream, never lost sound.
        if (delta > 1 && delta < 0x8000) {
            double seconds = std::max(std::chrono::duration<double>(arrival - last_arrival).count(), 0.0);
            auto explained = static_cast<std::uint64_t>(std::ceil(seconds * sample_rate / kAudioBlockFrames));
            lost = std::min<std::uint64_t>(delta - 1u, explained + kReorderSlack);
        }
    }
    last_sequence = sequence;
    last_arrival = arrival;
    return lost;
}

}  // namespace varnwick
