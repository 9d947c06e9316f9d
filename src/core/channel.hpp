/*
 * Passes values between threads through a mutex-guarded queue that sender and receiver handles
 * share by shared_ptr. Senders are counted and the receiver has an alive flag, so either end can
 * learn that the other has gone. A send queues a value and wakes a waiting reader; receiving
 * drains the queue before it reports a disconnect. make_channel creates the state with one sender,
 * and copying that sender adds producers.
 */
#pragma once
// An unbounded multi-producer channel. The receiver can tell "nothing yet"
// from "every sender is gone", so a worker that dies never leaves its reader
// waiting forever.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace varnwick {

enum class RecvStatus { Value, Empty, Disconnected };

namespace detail {
// The mutex guards the queue, the sender count and the receiver flag. The condition variable is
// signalled for new values and for departing senders.
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
        if (s_) {
            std::lock_guard lk(s_->mutex);
            ++s_->senders;
        }
    }
    // Delegates to the counting constructor, so a copy registers as another sender. A move hands
    // over the pointer and leaves the count unchanged.
    Sender(const Sender& o) : Sender(o.s_) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    // Taking the argument by value serves both copy and move. After the swap, o holds the old
    // channel, and its destructor gives up that sender's place.
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (the value is dropped).
    bool send(T value) const {
        if (!s_) return false;
        {
            std::lock_guard lk(s_->mutex);
            if (!s_->receiver_alive) return false;
            s_->items.push_back(std::move(value));
        }
        // Notifying after the lock is released lets the woken reader take the mutex without
        // waiting for this thread.
        s_->ready.notify_one();
        return true;
    }

    void reset() {
        if (!s_) return;
        {
            std::lock_guard lk(s_->mutex);
            --s_->senders;
        }
        // When the last sender leaves, a reader blocked in recv must wake to see the count at
        // zero. The pointer is released afterwards, so the state outlives the notification.
        s_->ready.notify_all();
        s_.reset();
    }

    bool valid() const { return s_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        // Closes the old channel first, so its senders see send return false from then on.
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Never blocks: a value, Empty while senders remain, Disconnected after.
    RecvStatus try_recv(T& out) {
        if (!s_) return RecvStatus::Disconnected;
        std::lock_guard lk(s_->mutex);
        return take_locked(out);
    }

    // Does not tell an empty channel from a disconnected one, and needs a T that can be
    // default-constructed.
    std::optional<T> try_recv() {
        T v;
        if (try_recv(v) == RecvStatus::Value) return std::optional<T>(std::move(v));
        return std::nullopt;
    }

    // Waits until a value arrives, every sender is gone, or the time runs out.
    template <class Rep, class Period>
    RecvStatus recv_timeout(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!s_) return RecvStatus::Disconnected;
        std::unique_lock lk(s_->mutex);
        // The predicate is checked again after each wake-up, so a spurious one does not end the
        // wait early.
        s_->ready.wait_for(lk, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take_locked(out);
    }

    RecvStatus recv(T& out) {
        if (!s_) return RecvStatus::Disconnected;
        std::unique_lock lk(s_->mutex);
        s_->ready.wait(lk, [&] { return !s_->items.empty() || s_->senders == 0; });
        return take_locked(out);
    }

    bool valid() const { return s_ != nullptr; }

    void close() {
        if (!s_) return;
        {
            std::lock_guard lk(s_->mutex);
            s_->receiver_alive = false;
            // Values never received are destroyed here with the mutex held, so the destructor of T
            // must not use this channel.
            s_->items.clear();
        }
        s_.reset();
    }

private:
    // The caller must hold the mutex. Values come before the sender count: if a sender queues two
    // values and goes away, the reader gets Value twice and then Disconnected.
    RecvStatus take_locked(T& out) {
        if (!s_->items.empty()) {
            out = std::move(s_->items.front());
            s_->items.pop_front();
            return RecvStatus::Value;
        }
        return s_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace varnwick
