/*
 * Runs a worker thread that sends queued C64 key events to the device, one request at a time with
 * a pause after each. Callers and worker share one KeyboardCaptureShared: its lock guards the
 * state, the queue and the release flag, and its condition makes the worker look at them again.
 * The worker writes the final state, Stopped or Failed, after it has tried to release what is
 * held. The list of held keys belongs to the client, not to the capture, so keys that one capture
 * failed to release are released when the next one starts.
 */
#include "infra/ultimate/keyboard_capture.hpp"

#include <algorithm>
#include <chrono>
#include <exception>


namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The C64's keyboard scan must see each change: the time after a request
// before the next one, by what the request did.
milliseconds pause_after(KeyTransition t) {
    switch (t) {
        case KeyTransition::Press: return milliseconds(40);
        case KeyTransition::Release: return milliseconds(22);
        case KeyTransition::Tap: return milliseconds(80);
    }
    // Reached for a value outside the enumerators; it gets the longest pause.
    return milliseconds(80);
}

bool contains(const std::vector<std::string>& keys, const std::string& k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// The caller holds s.lock and notifies afterwards. A state that is already final is left alone,
// and dropping the queue means the worker goes straight on to releasing keys.
void stop_locked(KeyboardCaptureShared& s) {
    if (s.state.kind == KeyboardCaptureStateKind::Active) {
        s.state.kind = KeyboardCaptureStateKind::StopRequested;
        s.pending.clear();
    }
}

// The loop of one capture that holds the device's held keys. Its error, if
// it ended with one.
std::optional<Message> send_loop(KeyboardCaptureShared& s, const UltimateClient& client,
                                 std::vector<std::string>& held) {
    auto next_send = Clock::now();
    for (;;) {
        C64KeyEvent event;
        {
            // The lock covers the choice of the next step and is given up before a request, so
            // callers do not wait for the device.
            std::unique_lock<std::mutex> g(s.lock);
            if (s.state.kind != KeyboardCaptureStateKind::Active) return std::nullopt;
            if (s.release_requested) {
                // Cleared before the lock is dropped: a clear that arrives during the request sets
                // it again and gets its own pass.
                s.release_requested = false;
                g.unlock();
                auto r = keyboard_release_all(client, held);
                if (!r.ok()) return r.error();
                next_send = Clock::now();
                continue;
            }
            if (s.pending.empty()) {
                s.wake.wait(g);
                continue;
            }
            if (Clock::now() < next_send) {
                // Waiting on the condition instead of sleeping lets a stop or a clear cut the
                // pause short. The event stays queued meanwhile, so a clear still drops it.
                s.wake.wait_until(g, next_send);
                continue;
            }
            event = std::move(s.pending.front());
            s.pending.pop_front();
        }
        // Presses of keys already down and releases of keys not down are filtered out. With "a"
        // held, a press of "a" and "b" sends just "b", and both are held afterwards. Taps pass
        // unfiltered and leave held as it is.
        std::vector<std::string> keys;
        for (auto& k : event.keys) {
            bool down = contains(held, k);
            if (event.transition == KeyTransition::Press && down) continue;
            if (event.transition == KeyTransition::Release && !down) continue;
            keys.push_back(k);
        }
        if (!keys.empty()) {
            auto r = ultimate_send_key_events(client, {C64KeyEvent{event.transition, keys}});
            bool sent = r.ok();
            if (event.transition == KeyTransition::Press &&
                (sent || r.error().kind != UltimateErrorKind::DeviceErrors)) {
                // A press whose reply was lost may have reached the device:
                // its keys count as down so that they are released later.
                held.insert(held.end(), keys.begin(), keys.end());
            }
            // After a failed release the keys stay in held, so the final release in capture_worker
            // tries them again.
            if (event.transition == KeyTransition::Release && sent)
                held.erase(std::remove_if(held.begin(), held.end(), [&](const std::string& k) { return contains(keys, k); }),
                           held.end());
            if (!sent) return r.error().message;
        }
        // Counted from the end of the request, and set even when the filter left nothing to send.
        next_send = Clock::now() + pause_after(event.transition);
    }
}

void capture_worker(std::shared_ptr<KeyboardCaptureShared> shared, std::shared_ptr<UltimateClient> client,
                    std::function<void()> repaint) {
    auto& s = *shared;
    std::optional<Message> final_error;
    auto& held = client->held_keys();
    try {
        // A second capture on the same client fails at once instead of waiting. The lock is kept
        // through the loop and the final release, because both change held.keys.
        std::unique_lock<std::mutex> keys_lock(held.lock, std::try_to_lock);
        if (!keys_lock.owns_lock() || held.broken) {
            final_error = msg("Another keyboard capture is active on this Ultimate.");
        } else {
            try {
                // Keys an earlier capture could not release come first; until the device confirms
                // them, no new event is sent.
                auto earlier = keyboard_release_all(*client, held.keys);
                if (!earlier.ok()) {
                    final_error = earlier.error();
                } else {
                    std::optional<Message> loop_error = send_loop(s, *client, held.keys);
                    if (loop_error) {
                        // Leaves Active before the release request, which can take seconds, so
                        // that new events are refused in the meantime.
                        std::lock_guard<std::mutex> g(s.lock);
                        stop_locked(s);
                    }
                    auto release = keyboard_release_all(*client, held.keys);
                    if (!release.ok())
                        final_error = loop_error ? *loop_error + Message::outside(" ") + release.error() : release.error();
                    else
                        final_error = loop_error;
                }
            } catch (...) {
                // Set while keys_lock is still owned. After an exception the list may no longer
                // match the device, so later captures on this client are refused.
                held.broken = true;
                throw;
            }
        }
    } catch (...) {
        const std::string what = current_exception_text();
        report_worker_failure("ultimate-keyboard", what);
        final_error = msg("Internal error: {}", what);
    }
    {
        // The worker's own error comes first, then a refusal stored by keyboard_capture_send, else
        // the end counts as normal.
        std::lock_guard<std::mutex> g(s.lock);
        if (final_error) {
            s.state = {KeyboardCaptureStateKind::Failed, *final_error};
        } else if (s.pending_error) {
            s.state = {KeyboardCaptureStateKind::Failed, *s.pending_error};
            s.pending_error.reset();
        } else {
            s.state = {KeyboardCaptureStateKind::Stopped, {}};
        }
        // A start that was refused did not pass through stop_locked, so events queued while the
        // state was still Active are dropped here.
        s.pending.clear();
    }
    s.wake.notify_all();
    // Called on the worker thread without the lock, so the callback may ask for the status.
    if (repaint) repaint();
}

bool ended(const KeyboardCaptureState& state) {
    return state.kind == KeyboardCaptureStateKind::Stopped || state.kind == KeyboardCaptureStateKind::Failed;
}

}  // namespace

KeyboardCapture::~KeyboardCapture() {
    keyboard_capture_stop(*this);
    if (!worker_.joinable()) return;
    if (keyboard_capture_ended(*this)) {
        // The final state is stored near the end of the worker, so this join waits at most for its
        // notification and repaint.
        worker_.join();
    } else {
        // Its owner gave it no time to end: it holds only what it co-owns, and
        // the program's exit waits for it within the exit bound.
        finish_in_background(std::move(worker_));
    }
}

Result<std::unique_ptr<KeyboardCapture>, Message> keyboard_capture_start(std::shared_ptr<UltimateClient> client,
                                                                            std::function<void()> repaint) {
    auto shared = std::make_shared<KeyboardCaptureShared>();
    auto worker = spawn_worker("ultimate-keyboard", kDefaultWorkerStack,
                               [shared, client = std::move(client), repaint = std::move(repaint)]() mutable {
                                   capture_worker(shared, std::move(client), std::move(repaint));
                               });
    if (!worker) return worker.error().message;
    return std::make_unique<KeyboardCapture>(shared, std::move(worker).value());
}

Result<void, Message> keyboard_capture_send(KeyboardCapture& capture, C64KeyEvent event) {
    auto& s = capture.shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.state.kind != KeyboardCaptureStateKind::Active) return msg("C64 keyboard capture is inactive.");
    Message refusal;
    if (!c64_key_event_valid(event))
        refusal = msg("Unsupported C64 keyboard input.");
    else if (s.pending.size() >= kKeyboardQueueLimit)
        refusal = msg("C64 keyboard input could not keep up. Capture stopped.");
    if (!refusal.empty()) {
        // The state cannot become Failed yet, because the worker still has keys to release; it
        // picks this message up at its end. With 128 events waiting, the next one is refused and
        // the 128 are dropped too.
        s.pending_error = refusal;
        stop_locked(s);
        s.wake.notify_all();
        return refusal;
    }
    s.pending.push_back(std::move(event));
    s.wake.notify_all();
    return {};
}

void keyboard_capture_clear(KeyboardCapture& capture) {
    auto& s = capture.shared();
    std::lock_guard<std::mutex> g(s.lock);
    s.pending.clear();
    // A press the worker has already taken still goes out, but its keys are in held by the time
    // the flag is seen.
    s.release_requested = true;
    s.wake.notify_all();
}

void keyboard_capture_stop(KeyboardCapture& capture) {
    auto& s = capture.shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.state.kind != KeyboardCaptureStateKind::Active) return;
    stop_locked(s);
    s.wake.notify_all();
}

KeyboardCaptureState keyboard_capture_status(KeyboardCapture& capture) {
    auto& s = capture.shared();
    std::lock_guard<std::mutex> g(s.lock);
    return s.state;
}

void keyboard_capture_finish(KeyboardCapture& capture) {
    keyboard_capture_stop(capture);
    if (capture.worker().joinable()) capture.worker().join();
}

bool keyboard_capture_ended(KeyboardCapture& capture) { return ended(keyboard_capture_status(capture)); }

// Takes the shared state, not the capture, so a thread that co-owns it can wait after the
// KeyboardCapture is gone.
bool keyboard_capture_wait_ended(KeyboardCaptureShared& s, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(s.lock);
    return s.wake.wait_for(g, limit, [&] { return ended(s.state); });
}

Result<void, Message> keyboard_release_all(const UltimateClient& client, std::vector<std::string>& held) {
    if (held.empty()) return {};
    std::vector<C64KeyEvent> events;
    // 19 held keys become three events of 8, 8 and 3 keys.
    for (std::size_t i = 0; i < held.size(); i += 8) {
        auto end = std::min(held.size(), i + 8);
        events.push_back({KeyTransition::Release, std::vector<std::string>(held.begin() + static_cast<std::ptrdiff_t>(i),
                                                                           held.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    auto r = ultimate_send_key_events(client, events);
    if (!r.ok()) return msg("Could not confirm releasing C64 keys: {}", r.error().message);
    // Emptied after a confirmed request; on failure the list stays whole for another try.
    held.clear();
    return {};
}

}  // namespace varnwick
