/*
 * Passes items from any number of senders to one receiver through a shared state guarded by a
 * mutex. The queue ends from either side: the receiver sees the end when the sender count is zero
 * and nothing is left, and senders are refused once the receiver has closed. Both sides wait on
 * the same condition variable, so changes wake all waiters and each checks its own condition
 * again.
 */
#include "infra/live_record/recording_queue.hpp"

namespace varnwick {

RecordingQueueSender::RecordingQueueSender(std::shared_ptr<detail::RecordingQueueState> s) : s_(std::move(s)) {
    if (s_) {
        std::lock_guard lk(s_->mutex);
        ++s_->senders;
    }
}

QueuePut RecordingQueueSender::try_put(RecordingItem&& item) {
    if (!s_) return QueuePut::Closed;
    {
        std::lock_guard lk(s_->mutex);
        if (!s_->receiver_alive) return QueuePut::Closed;
        if (!s_->has_room_for(item)) return QueuePut::Full;
        // Counted before the move, while the item still has its content.
        s_->count_in(item);
        s_->items.push_back(std::move(item));
    }
    s_->changed.notify_all();
    return QueuePut::Queued;
}

bool RecordingQueueSender::put_waiting(RecordingItem&& item) {
    if (!s_) return false;
    {
        std::unique_lock lk(s_->mutex);
        // Ends on room or on a closed receiver; in the second case the item is not moved from.
        s_->changed.wait(lk, [&] { return !s_->receiver_alive || s_->has_room_for(item); });
        if (!s_->receiver_alive) return false;
        s_->count_in(item);
        s_->items.push_back(std::move(item));
    }
    s_->changed.notify_all();
    return true;
}

void RecordingQueueSender::reset() {
    if (!s_) return;
    {
        std::lock_guard lk(s_->mutex);
        --s_->senders;
    }
    s_->changed.notify_all();
    s_.reset();
}

RecordingQueueReceiver& RecordingQueueReceiver::operator=(RecordingQueueReceiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
}

std::optional<RecordingItem> RecordingQueueReceiver::take() {
    if (!s_) return std::nullopt;
    std::optional<RecordingItem> out;
    {
        std::unique_lock lk(s_->mutex);
        s_->changed.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0; });
        // Empty here means that no sender is left either. With three items queued when the last
        // sender goes, three calls still return them and the fourth returns nothing.
        if (s_->items.empty()) return std::nullopt;
        out.emplace(std::move(s_->items.front()));
        s_->items.pop_front();
        s_->count_out(*out);
    }
    s_->changed.notify_all();
    return out;
}

void RecordingQueueReceiver::close() {
    if (!s_) return;
    {
        std::lock_guard lk(s_->mutex);
        s_->receiver_alive = false;
        s_->items.clear();
        // Clearing bypasses count_out, so the picture count is set back by hand.
        s_->pictures = 0;
    }
    s_->changed.notify_all();
    s_.reset();
}

RecordingQueue make_recording_queue(RecordingQueueRoom room) {
    auto state = std::make_shared<detail::RecordingQueueState>();
    state->room = room;
    // Building the sender raises the count to one, so a first take waits and does not see an ended
    // queue.
    return RecordingQueue{RecordingQueueSender(state), RecordingQueueReceiver(state)};
}

}  // namespace varnwick
