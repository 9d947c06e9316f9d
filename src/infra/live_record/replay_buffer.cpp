/*
 * Keeps a time-ordered queue of shared samples behind one mutex. The two wrappers copy their input
 * into an immutable sample before the lock is taken; replay_push then stamps, appends and trims.
 * replay_snapshot trims again, since entries age even when nothing is pushed, and copies only
 * pointers.
 */
#include "infra/live_record/replay_buffer.hpp"

namespace varnwick {
namespace {
std::size_t sample_size(const ReplaySample& s) {
    if (auto* p = std::get_if<ReplayPicture>(&s)) return p->packed.size();
    return kAudioBlockBytes;
}
}  // namespace

void replay_push_video(ReplayBuffer& buffer, std::span<const std::uint8_t> packed) {
    replay_push(buffer, std::make_shared<const ReplaySample>(ReplayPicture{{packed.begin(), packed.end()}}));
}

void replay_push_audio(ReplayBuffer& buffer, AudioBlock block, std::uint16_t sequence) {
    ReplaySound sound;
    std::copy(block.begin(), block.end(), sound.samples.begin());
    sound.sequence = sequence;
    replay_push(buffer, std::make_shared<const ReplaySample>(sound));
}

void replay_push(ReplayBuffer& b, std::shared_ptr<const ReplaySample> sample) {
    std::size_t size = sample_size(*sample);
    bool picture = std::holds_alternative<ReplayPicture>(*sample);
    // Declared ahead of the lock guard and so destroyed after it: no other thread waits while a
    // whole buffer of pictures is freed.
    std::deque<ReplayEntry> released;  // freed after the lock
    std::lock_guard lk(b.mutex_);
    // The remembered size starts at 0, so the first picture with any bytes also drops the sound
    // that came before it. Sound never changes the remembered size.
    if (picture && size != b.last_picture_size_) {
        released.swap(b.entries_);
        b.total_bytes_ = 0;
        b.last_picture_size_ = size;
    }
    auto now = b.now_();
    b.total_bytes_ += size;
    b.entries_.push_back(ReplayEntry{now, std::move(sample)});
    b.trim(now);
}

void ReplayBuffer::trim(LiveClock::time_point now) {
    while (!entries_.empty()) {
        const auto& oldest = entries_.front();
        auto age = now > oldest.timestamp ? now - oldest.timestamp : LiveClock::duration::zero();
        // Both limits must hold, and both are inclusive: an entry aged exactly 30 seconds stays,
        // one aged 31 seconds goes however few bytes are held.
        if (total_bytes_ <= kReplayMaxBytes && age <= kReplayKeep) break;
        total_bytes_ -= sample_size(*oldest.sample);
        entries_.pop_front();
    }
}

Result<ReplaySnapshot, Message> replay_snapshot(ReplayBuffer& b) {
    std::lock_guard lk(b.mutex_);
    b.trim(b.now_());
    bool picture = false, sound = false;
    for (const auto& e : b.entries_) {
        (std::holds_alternative<ReplayPicture>(*e.sample) ? picture : sound) = true;
        if (picture && sound) return ReplaySnapshot(b.entries_.begin(), b.entries_.end());
    }
    return msg("Waiting for replay picture and sound");
}

std::size_t ReplayBuffer::total_bytes() const {
    std::lock_guard lk(mutex_);
    return total_bytes_;
}

std::size_t ReplayBuffer::entry_count() const {
    std::lock_guard lk(mutex_);
    return entries_.size();
}

}  // namespace varnwick
