#pragma once
// How many sound blocks were lost between two received ones. The device
// numbers its packets; a missing number is sound that never arrived and is
// kept as silence so the sound keeps its length. A jump of eight or more is
// the stream starting over (as the receiver takes it, which starts over
// without silence there too): nothing was lost, only the numbering changed.
#include <cstdint>
#include <optional>

#include "infra/live_record/recording_item.hpp"

namespace varnwick {

struct SoundGapTracker {
    std::optional<std::uint16_t> last_sequence;

    // Silent blocks to put before this one; remembers it as the last.
    std::uint64_t lost_before(std::uint16_t sequence);
};

}  // namespace varnwick
