#pragma once
// Typing on the C64 of a C64 Ultimate: the interface hands over key events,
// a worker thread of the capture sends them one request each, paced so that
// the C64's keyboard scan sees every change, and releases every key it
// pressed when it ends. One capture per device at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/keyboard_input.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

enum class KeyboardCaptureStateKind : std::uint8_t { Active, StopRequested, Stopped, Failed };

struct KeyboardCaptureState {
    KeyboardCaptureStateKind kind = KeyboardCaptureStateKind::Active;
    Message failure;  // Failed only
};

inline constexpr std::size_t kKeyboardQueueLimit = 128;

struct KeyboardCaptureShared {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<C64KeyEvent> pending;
    std::optional<Message> pending_error;
    KeyboardCaptureState state;
    bool release_requested = false;
};

class KeyboardCapture {
public:
    KeyboardCapture(std::shared_ptr<KeyboardCaptureShared> shared, WorkerThread worker)
        : shared_(std::move(shared)), worker_(std::move(worker)) {}
    KeyboardCapture(const KeyboardCapture&) = delete;
    KeyboardCapture& operator=(const KeyboardCapture&) = delete;
    // Asks the worker to stop; joins it when it has ended, else lets it end
    // on its own (it still releases the keys and stores its final state).
    ~KeyboardCapture();

    KeyboardCaptureShared& shared() { return *shared_; }
    const std::shared_ptr<KeyboardCaptureShared>& shared_state() const { return shared_; }
    WorkerThread& worker() { return worker_; }

private:
    std::shared_ptr<KeyboardCaptureShared> shared_;
    WorkerThread worker_;
};

// Starts the worker "ultimate-keyboard"; nothing is sent yet. Refusals (another
// capture, keys that cannot be released) show later as state Failed.
Result<std::unique_ptr<KeyboardCapture>, Message> keyboard_capture_start(std::shared_ptr<UltimateClient> client,
                                                                            std::function<void()> repaint);
// Queues one event; never waits for the device. A refused event stops the
// capture.
Result<void, Message> keyboard_capture_send(KeyboardCapture& capture, C64KeyEvent event);
// Drops what waits and releases every held key next (focus lost, Esc).
void keyboard_capture_clear(KeyboardCapture& capture);
void keyboard_capture_stop(KeyboardCapture& capture);
KeyboardCaptureState keyboard_capture_status(KeyboardCapture& capture);
// Stops and waits for the worker.
void keyboard_capture_finish(KeyboardCapture& capture);
// Whether the worker has ended (state Stopped or Failed): joining it then
// waits for nothing.
bool keyboard_capture_ended(KeyboardCapture& capture);
// Waits up to `limit` for the worker of that capture to end (it released the
// keys or failed to); true once it has. Any thread may wait.
bool keyboard_capture_wait_ended(KeyboardCaptureShared& shared, std::chrono::milliseconds limit);

// Releases `held` (the client's held keys, whose lock the caller holds) in
// one request of Release events of at most 8 keys.
Result<void, Message> keyboard_release_all(const UltimateClient& client, std::vector<std::string>& held);

}  // namespace varnwick
