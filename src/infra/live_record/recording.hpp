#pragma once
// A running recording: the sink the receivers drop pictures and sound into
// without ever waiting, and the worker thread "ultimate-recording" that
// encodes what they drop into an MP4 (and a lossless WAV beside it).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "core/worker.hpp"
#include "infra/live_record/mp4_encoder.hpp"
#include "infra/live_record/recording_item.hpp"
#include "infra/live_record/recording_queue.hpp"

namespace varnwick {

// Shared by the session and both receivers. Once closed it stays closed.
class RecordingSink {
public:
    explicit RecordingSink(RecordingQueueSender sender) : sender_(std::move(sender)) {}

    // Never waits: a full queue (the encoder fell behind) or a worker that
    // has ended closes the sink, and what comes later is dropped.
    void push(RecordingItem&& item);
    bool is_closed() const;
    // Takes the sending end out; whether it was still there.
    bool close();
    // A copy of the sending end for a caller that must not lose items and
    // puts them with waiting (the replay save); nothing when closed.
    std::optional<RecordingQueueSender> sender_copy() const;

private:
    mutable std::mutex mutex_;
    std::optional<RecordingQueueSender> sender_;
};

struct RecordingWorkerState;

class RecordingHandle {
public:
    RecordingHandle(RecordingHandle&&) noexcept;
    RecordingHandle& operator=(RecordingHandle&&) noexcept;
    // Dropping a handle that was not finished closes the sink and waits for
    // the worker, so the MP4 (and WAV) are still complete.
    ~RecordingHandle();

    const std::shared_ptr<RecordingSink>& sink() const { return sink_; }
    // After recording_finish: the recording ended itself because its queue
    // overflowed (the encoder fell behind); what was queued is still encoded
    // and the file closed properly.
    bool fell_behind() const { return fell_behind_; }

private:
    RecordingHandle() = default;
    friend Result<RecordingHandle, RecordingError> recording_start(const std::string&, std::size_t, std::size_t,
                                                                   LiveClock::time_point, bool);
    friend bool recording_is_finished(const RecordingHandle&);
    friend RecordingStatus recording_finish(RecordingHandle&);
    void drop();

    std::shared_ptr<RecordingSink> sink_;
    std::shared_ptr<RecordingWorkerState> worker_;
    WorkerThread thread_;
    bool fell_behind_ = false;
};

// Starts the worker and returns once it has set up (file created, encoders
// open) or failed to. Lossless audio adds the WAV beside the MP4.
Result<RecordingHandle, RecordingError> recording_start(const std::string& mp4_path, std::size_t width,
                                                        std::size_t height, LiveClock::time_point start,
                                                        bool lossless_audio);

// `at` is when the receiver got the picture or block; the encoder places
// both on the time line by it.
void recording_push_video(RecordingSink& sink, std::span<const std::uint8_t> rgb, std::size_t width,
                          std::size_t height, LiveClock::time_point at = LiveClock::now());
void recording_push_audio(RecordingSink& sink, AudioBlock block, std::uint16_t sequence,
                          LiveClock::time_point at = LiveClock::now());

// True once the worker has ended or the sink is closed: a recording that
// ended by itself.
bool recording_is_finished(const RecordingHandle& handle);

// Closes the sink, waits for the worker to encode what is queued and
// complete the files; its outcome. Called once.
RecordingStatus recording_finish(RecordingHandle& handle);

// Starting a recording for a live session. Setting up the encoder creates a
// thread, a file and the encoders, which must not happen under the session's
// lock on the interface thread; so the session answers twice under its lock:
// whether a recording may start, and, after the set-up, whether it still may
// (the stream may have stopped meanwhile), handing the sink to its receivers
// when it does.
struct RecordingSessionSteps {
    // Under the session's lock: why a recording cannot start now, or nothing.
    std::function<std::optional<RecordingError>()> refusal;
    // Under the session's lock: the same check again, and when still ready,
    // the sink attached to the receivers and kept; else the refusal.
    std::function<std::optional<RecordingError>(const std::shared_ptr<RecordingSink>&)> attach;
};

// A recording refused at the second check is ended and its files (which
// hold nothing) are removed.
Result<RecordingHandle, RecordingError> recording_start_for_session(const RecordingSessionSteps& session,
                                                                    const std::string& mp4_path, std::size_t width,
                                                                    std::size_t height, bool lossless_audio);

}  // namespace varnwick
