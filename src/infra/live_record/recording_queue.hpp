#pragma once
// The bounded queue between the receivers and a recording's encoder. A
// receiver's put never waits (a full queue refuses), the replay save's put
// waits for room; the encoder learns when every sending end is gone, and the
// senders learn when the encoder has let go of its end.
//
// The bound is a stretch of time rather than a number of items: room for 96
// pictures (about 30 MB of copies, nearly two seconds) and for the sound that
// comes with them, five blocks a picture. Counted as plain items, the 250
// sound blocks a second would fill it in a third of a second, and a busy
// machine that holds up the encoder (or delivers a held-up stretch of the
// stream at once) that long would end the recording.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "infra/live_record/recording_item.hpp"

namespace varnwick {

inline constexpr std::size_t kRecordingQueuePictures = 96;
inline constexpr std::size_t kRecordingQueueSoundBlocks = 5 * kRecordingQueuePictures;

struct RecordingQueueRoom {
    std::size_t pictures = kRecordingQueuePictures;
    std::size_t sound_blocks = kRecordingQueueSoundBlocks;
};

namespace detail {
struct RecordingQueueState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RecordingItem> items;
    RecordingQueueRoom room;
    std::size_t pictures = 0;  // of the items
    int senders = 0;
    bool receiver_alive = true;

    bool has_room_for(const RecordingItem& item) const {
        return std::holds_alternative<RecordingPicture>(item.payload)
                   ? pictures < room.pictures
                   : items.size() - pictures < room.sound_blocks;
    }
    void count_in(const RecordingItem& item) { pictures += std::holds_alternative<RecordingPicture>(item.payload); }
    void count_out(const RecordingItem& item) { pictures -= std::holds_alternative<RecordingPicture>(item.payload); }
};
}  // namespace detail

enum class QueuePut { Queued, Full, Closed };

class RecordingQueueSender {
public:
    RecordingQueueSender() = default;
    explicit RecordingQueueSender(std::shared_ptr<detail::RecordingQueueState> s);
    RecordingQueueSender(const RecordingQueueSender& o) : RecordingQueueSender(o.s_) {}
    RecordingQueueSender(RecordingQueueSender&& o) noexcept : s_(std::move(o.s_)) {}
    RecordingQueueSender& operator=(RecordingQueueSender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~RecordingQueueSender() { reset(); }

    QueuePut try_put(RecordingItem&& item);
    // Waits while the queue has no room for the item; false when the receiving end is gone.
    bool put_waiting(RecordingItem&& item);
    void reset();
    bool valid() const { return s_ != nullptr; }

private:
    std::shared_ptr<detail::RecordingQueueState> s_;
};

class RecordingQueueReceiver {
public:
    RecordingQueueReceiver() = default;
    explicit RecordingQueueReceiver(std::shared_ptr<detail::RecordingQueueState> s) : s_(std::move(s)) {}
    RecordingQueueReceiver(RecordingQueueReceiver&&) noexcept = default;
    RecordingQueueReceiver& operator=(RecordingQueueReceiver&& o) noexcept;
    RecordingQueueReceiver(const RecordingQueueReceiver&) = delete;
    RecordingQueueReceiver& operator=(const RecordingQueueReceiver&) = delete;
    ~RecordingQueueReceiver() { close(); }

    // The next item, waiting for it; nothing once every sender is gone and
    // the queue is drained.
    std::optional<RecordingItem> take();
    // Lets go of the receiving end: queued items are dropped, senders refused.
    void close();

private:
    std::shared_ptr<detail::RecordingQueueState> s_;
};

struct RecordingQueue {
    RecordingQueueSender sender;
    RecordingQueueReceiver receiver;
};
RecordingQueue make_recording_queue(RecordingQueueRoom room = {});

}  // namespace varnwick
