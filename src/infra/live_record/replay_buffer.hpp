#pragma once
// The last 30 seconds of what the device sent: every complete picture, still
// packed (two pixels a byte), and every sound block. Samples are shared
// between the buffer and its snapshots, so a snapshot copies no picture or
// sound data.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live_record/recording_item.hpp"

namespace varnwick {

inline constexpr std::chrono::seconds kReplayKeep{30};
inline constexpr std::size_t kReplayMaxBytes = 104'857'600;

struct ReplayPicture {
    std::vector<std::uint8_t> packed;  // 192 bytes a line
};
struct ReplaySound {
    AudioBlockCopy samples{};
    std::uint16_t sequence = 0;
};
using ReplaySample = std::variant<ReplayPicture, ReplaySound>;

struct ReplayEntry {
    LiveClock::time_point timestamp;
    std::shared_ptr<const ReplaySample> sample;
};

using ReplaySnapshot = std::vector<ReplayEntry>;

// Shared by the live screen, the session and both receivers; one lock
// guards it, and nothing called under it calls back out.
class ReplayBuffer {
public:
    // For tests and benchmarks: the time source (steady clock by default).
    void set_clock(LiveClock::time_point (*now)()) { now_ = now; }
    std::size_t total_bytes() const;
    std::size_t entry_count() const;

private:
    friend void replay_push(ReplayBuffer&, std::shared_ptr<const ReplaySample>);
    friend Result<ReplaySnapshot, Message> replay_snapshot(ReplayBuffer&);
    void trim(LiveClock::time_point now);

    mutable std::mutex mutex_;
    std::deque<ReplayEntry> entries_;
    std::size_t total_bytes_ = 0;
    std::size_t last_picture_size_ = 0;
    LiveClock::time_point (*now_)() = &LiveClock::now;
};

// Appends a sample stamped now and trims. A picture of another size than the
// last (PAL and NTSC switched), or the first one, empties the buffer first,
// so a replay never mixes picture sizes and starts with a picture.
void replay_push(ReplayBuffer& buffer, std::shared_ptr<const ReplaySample> sample);
// Copies the packed picture (the receiver reuses its assembly buffer).
void replay_push_video(ReplayBuffer& buffer, std::span<const std::uint8_t> packed);
// Copies the block with its packet number.
void replay_push_audio(ReplayBuffer& buffer, AudioBlock block, std::uint16_t sequence);
// The kept entries, oldest first, sharing their samples with the buffer;
// "Waiting for replay picture and sound" until it holds one of each.
Result<ReplaySnapshot, Message> replay_snapshot(ReplayBuffer& buffer);

}  // namespace varnwick
