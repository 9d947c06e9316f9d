/*
 * Runs one recording on a thread of its own: pictures and sound are pushed through a sink into a
 * bounded queue, and a worker drains it into the MP4 and, if asked for, a WAV. The sink holds the
 * queue's sending end, and giving that up is what tells the worker to end. The worker leaves its
 * outcome in a state it shares with the handle. Whoever finishes a recording must therefore close
 * the sink, then join the thread, and only then read the outcome.
 */
#include "infra/live_record/recording.hpp"

#include <algorithm>

#include "platform/file_ops.hpp"

namespace varnwick {

// Filled in by the worker as its last act and owned jointly with the handle. When `crashed` is
// set, `result` does not tell of the failure, so `crashed` has to be looked at first.
struct RecordingWorkerState {
    std::mutex mutex;
    bool ended = false;
    bool crashed = false;
    RecordingStatus result;
};

void RecordingSink::push(RecordingItem&& item) {
    std::lock_guard lk(mutex_);
    if (!sender_) return;
    // Full and Closed are treated alike: the first item refused gives up the sending end for good,
    // so an overflow ends the recording early and does not leave a gap in the middle.
    if (sender_->try_put(std::move(item)) != QueuePut::Queued) sender_.reset();
}

bool RecordingSink::is_closed() const {
    std::lock_guard lk(mutex_);
    return !sender_.has_value();
}

bool RecordingSink::close() {
    std::optional<RecordingQueueSender> taken;
    {
        std::lock_guard lk(mutex_);
        taken.swap(sender_);
    }
    return taken.has_value();  // released here, outside the lock
}

std::optional<RecordingQueueSender> RecordingSink::sender_copy() const {
    std::lock_guard lk(mutex_);
    return sender_;
}

namespace {

void recording_thread_main(Mp4RecordingInputs inputs, std::optional<WavWriter> wav,
                           std::shared_ptr<RecordingWorkerState> state) {
    RecordingStatus result;
    bool crashed = false;
    try {
        inputs.wav = &wav;
        result = mp4_write_recording(std::move(inputs));
        if (!result) {
            wav.reset();  // removes its temporary file
        } else if (wav) {
            // A recording whose MP4 was written well still counts as failed when its WAV cannot be
            // completed.
            if (auto st = wav_finish(std::move(*wav)); !st) result = st.error().message;
            wav.reset();
        }
    } catch (...) {
        report_worker_failure("ultimate-recording", current_exception_text());
        crashed = true;
    }
    // The three fields change under one lock, after the files are dealt with, so a reader that
    // sees `ended` also sees the outcome belonging to it.
    std::lock_guard lk(state->mutex);
    state->result = std::move(result);
    state->crashed = crashed;
    state->ended = true;
}

}  // namespace

RecordingHandle::RecordingHandle(RecordingHandle&& o) noexcept = default;

RecordingHandle& RecordingHandle::operator=(RecordingHandle&& o) noexcept {
    if (this != &o) {
        // The recording held so far is ended and its worker joined before the members that refer
        // to it are overwritten.
        drop();
        sink_ = std::move(o.sink_);
        worker_ = std::move(o.worker_);
        thread_ = std::move(o.thread_);
        fell_behind_ = o.fell_behind_;
    }
    return *this;
}

RecordingHandle::~RecordingHandle() { drop(); }

void RecordingHandle::drop() {
    // Closing must come before the join: the worker goes on until the sending ends are gone, so
    // the join would otherwise wait for a worker that is itself waiting for items.
    if (sink_) sink_->close();
    if (thread_.joinable()) thread_.join();
}

Result<RecordingHandle, RecordingError> recording_start(const std::string& mp4_path, std::size_t width,
                                                        std::size_t height, LiveClock::time_point start,
                                                        bool lossless_audio) {
    std::uint32_t rate = source_audio_rate(height);
    std::optional<WavWriter> wav;
    if (lossless_audio) {
        // Created before the thread exists, so a failure here can return with no worker to stop.
        auto created = wav_create(mp4_path, rate);
        if (!created) return created.error().message;
        wav.emplace(std::move(*created));
    }
    auto queue = make_recording_queue();
    auto setup = make_channel<RecordingSetupReport>();
    auto state = std::make_shared<RecordingWorkerState>();

    Mp4RecordingInputs inputs;
    inputs.path = mp4_path;
    inputs.width = width;
    inputs.height = height;
    inputs.source_rate = rate;
    inputs.start = start;
    inputs.queue = std::move(queue.receiver);
    inputs.setup_report = std::move(setup.sender);

    RecordingHandle handle;
    struct Start {
        Mp4RecordingInputs inputs;
        std::optional<WavWriter> wav;
    };
    // The closure holds the inputs through a shared pointer, so copying it copies only the
    // pointer. Its body moves them out and can therefore run only once.
    auto thread = spawn_worker("ultimate-recording", kDefaultWorkerStack,
                               [start = std::make_shared<Start>(Start{std::move(inputs), std::move(wav)}), state] {
                                   recording_thread_main(std::move(start->inputs), std::move(start->wav), state);
                               });
    if (!thread) return thread.error().message;
    handle.thread_ = std::move(thread).value();
    handle.worker_ = state;

    RecordingSetupReport report;
    // Waits for the worker's one report; getting no value means the worker let go of its end
    // without sending one.
    if (setup.receiver.recv(report) != RecvStatus::Value) {
        handle.thread_.join();
        return msg("Recording worker stopped during setup");
    }
    if (report) {
        // The sending end goes before the join, so a worker still reading the queue would see its
        // end.
        queue.sender.reset();
        handle.thread_.join();
        return *report;
    }
    handle.sink_ = std::make_shared<RecordingSink>(std::move(queue.sender));
    return handle;
}

void recording_push_video(RecordingSink& sink, std::span<const std::uint8_t> rgb, std::size_t width,
                          std::size_t height, LiveClock::time_point at) {
    if (sink.is_closed()) return;  // spares the copy
    RecordingItem item{at, RecordingPicture{{rgb.begin(), rgb.end()}, width, height}};
    // The sink may have closed since the check above; push looks again under the lock and drops
    // the item.
    sink.push(std::move(item));
}

void recording_push_audio(RecordingSink& sink, AudioBlock block, std::uint16_t sequence, LiveClock::time_point at) {
    RecordingSound sound;
    std::copy(block.begin(), block.end(), sound.samples.begin());
    sound.sequence = sequence;
    sink.push(RecordingItem{at, sound});
}

bool recording_is_finished(const RecordingHandle& handle) {
    if (!handle.worker_ || !handle.thread_.joinable()) return true;
    // A closed sink counts as finished even while the worker is still encoding what was queued, so
    // true does not mean that the files are complete; recording_finish waits for that.
    if (handle.sink_ && handle.sink_->is_closed()) return true;
    std::lock_guard lk(handle.worker_->mutex);
    return handle.worker_->ended;
}

RecordingStatus recording_finish(RecordingHandle& handle) {
    // False when a refused push had already closed the sink. A second call would also get false
    // and report falling behind, hence the single call.
    bool was_open = handle.sink_ && handle.sink_->close();
    if (handle.thread_.joinable()) handle.thread_.join();
    if (!handle.worker_) return msg("Recording worker stopped");
    std::lock_guard lk(handle.worker_->mutex);
    if (handle.worker_->crashed) return msg("Recording worker stopped");
    // Checked before `was_open`: a worker that failed also makes pushes close the sink, and its
    // own error must not be reported as falling behind.
    if (!handle.worker_->result) return handle.worker_->result;
    if (!was_open) {
        handle.fell_behind_ = true;
        return msg("Recording stopped because the encoder could not keep up");
    }
    return {};
}

Result<RecordingHandle, RecordingError> recording_start_for_session(const RecordingSessionSteps& session,
                                                                    const std::string& mp4_path, std::size_t width,
                                                                    std::size_t height, bool lossless_audio) {
    if (auto refusal = session.refusal()) return *refusal;
    auto started = recording_start(mp4_path, width, height, LiveClock::now(), lossless_audio);
    if (!started) return started.error();
    RecordingHandle handle = std::move(started).value();
    // The session may have changed during set-up. On a refusal the worker is finished first, so it
    // no longer has the files in use when they are removed, and the caller gets the refusal
    // whatever the clean-up returns.
    if (auto refusal = session.attach(handle.sink())) {
        (void)recording_finish(handle);
        (void)platform::remove_file(mp4_path);
        if (lossless_audio) (void)platform::remove_file(wav_path_for(mp4_path));
        return *refusal;
    }
    return handle;
}

}  // namespace varnwick
