#pragma once
// The bounded queue between the receivers and a recording's encoder. A
// receiver's put never waits (a full queue refuses), the replay save's put
// waits for room; the encoder learns when every sending end is gone, and the
// senders learn when the encoder has let go of its end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "infra/live_record/recording_item.hpp"

namespace varnwick {

inline constexpr std::size_t kRecordingQueueCapacity = 96;

namespace detail {
struct RecordingQueueState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RecordingItem> items;
    std::size_t capacity = kRecordingQueueCapacity;
    int senders = 0;
    bool receiver_alive = true;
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
    // Waits while the queue is full; false when the receiving end is gone.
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
RecordingQueue make_recording_queue(std::size_t capacity = kRecordingQueueCapacity);

}  // namespace varnwick
