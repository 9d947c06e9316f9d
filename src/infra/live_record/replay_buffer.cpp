#include "infra/live_record/replay_buffer.hpp"

namespace varnwick {
namespace {
std::size_t sample_size(const ReplaySample& s) {
    if (auto* p = std::get_if<ReplayPicture>(&s)) return p->packed.size();
    return kAudioBlockBytes;
}
}  // namespace

void ReplayBuffer::push_video(std::span<const std::uint8_t> packed) {
    auto sample = std::make_shared<const ReplaySample>(ReplayPicture{{packed.begin(), packed.end()}});
    push(std::move(sample), packed.size(), true);
}

void ReplayBuffer::push_audio(std::span<const std::uint8_t, kAudioBlockBytes> block, std::uint16_t sequence) {
    ReplaySound sound;
    std::copy(block.begin(), block.end(), sound.samples.begin());
    sound.sequence = sequence;
    push(std::make_shared<const ReplaySample>(sound), kAudioBlockBytes, false);
}

void ReplayBuffer::push(std::shared_ptr<const ReplaySample> sample, std::size_t size, bool picture) {
    std::deque<ReplayEntry> released;  // freed after the lock
    std::lock_guard lk(mutex_);
    if (picture && size != last_picture_size_) {
        released.swap(entries_);
        total_bytes_ = 0;
        last_picture_size_ = size;
    }
    auto now = now_();
    total_bytes_ += size;
    entries_.push_back(ReplayEntry{now, std::move(sample)});
    trim(now);
}

void ReplayBuffer::trim(LiveClock::time_point now) {
    while (!entries_.empty()) {
        const auto& oldest = entries_.front();
        auto age = now > oldest.timestamp ? now - oldest.timestamp : LiveClock::duration::zero();
        if (total_bytes_ <= kReplayMaxBytes && age <= kReplayKeep) break;
        total_bytes_ -= sample_size(*oldest.sample);
        entries_.pop_front();
    }
}

Result<ReplaySnapshot, std::string> ReplayBuffer::snapshot() {
    std::lock_guard lk(mutex_);
    trim(now_());
    bool picture = false, sound = false;
    for (const auto& e : entries_) {
        (std::holds_alternative<ReplayPicture>(*e.sample) ? picture : sound) = true;
        if (picture && sound) return ReplaySnapshot(entries_.begin(), entries_.end());
    }
    return std::string("Waiting for replay picture and sound");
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
