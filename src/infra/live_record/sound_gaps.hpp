#pragma once
// How many sound blocks were lost between two received ones. The device
// numbers its packets; a missing number is sound that never arrived and is
// kept as silence so the sound keeps its length. A jump larger than the time
// between the two blocks can explain (a restarted stream numbers afresh) is
// counted only for that time.
#include <cstdint>
#include <optional>

#include "infra/live_record/recording_item.hpp"

namespace varnwick {

struct SoundGapTracker {
    std::optional<std::uint16_t> last_sequence;
    LiveClock::time_point last_arrival{};

    // Silent blocks to put before this one; remembers it as the last.
    std::uint64_t lost_before(std::uint16_t sequence, LiveClock::time_point arrival, std::uint32_t sample_rate);
};

}  // namespace varnwick
