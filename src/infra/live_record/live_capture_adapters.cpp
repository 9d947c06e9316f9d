/*
 * Connects a live session's receivers to the recorder and the replay buffer. Two small sinks
 * forward each push to free functions, and recording_start_for_session wraps the session's check
 * and attachment as callbacks for the general start routine. Each sink shares ownership of its
 * target, which therefore lives at least as long as the sink.
 */
#include "infra/live_record/live_capture_adapters.hpp"

namespace varnwick {
namespace {

class RecordingLiveSink final : public LiveRecordingSink {
public:
    explicit RecordingLiveSink(std::shared_ptr<RecordingSink> sink) : sink_(std::move(sink)) {}
    void push_video(const VideoFrame& frame, LiveClock::time_point at) override {
        recording_push_video(*sink_, frame.pixels, frame.width, frame.height, at);
    }
    void push_audio(AudioBlock block, std::uint16_t sequence, LiveClock::time_point at) override {
        recording_push_audio(*sink_, block, sequence, at);
    }

private:
    std::shared_ptr<RecordingSink> sink_;
};

// The buffer stamps its entries with its own clock (which tests and
// benchmarks replace); the receiver's moment is the same instant.
class ReplayLiveSink final : public LiveReplaySink {
public:
    explicit ReplayLiveSink(std::shared_ptr<ReplayBuffer> buffer) : buffer_(std::move(buffer)) {}
    // The line count is not needed, since it follows from the packed size: 52224 bytes at 192 a
    // line are 272 lines.
    void push_video(std::span<const std::uint8_t> packed, std::size_t, LiveClock::time_point) override {
        replay_push_video(*buffer_, packed);
    }
    void push_audio(AudioBlock block, std::uint16_t sequence, LiveClock::time_point) override {
        replay_push_audio(*buffer_, block, sequence);
    }

private:
    std::shared_ptr<ReplayBuffer> buffer_;
};

}  // namespace

std::shared_ptr<LiveRecordingSink> live_recording_sink(std::shared_ptr<RecordingSink> sink) {
    return std::make_shared<RecordingLiveSink>(std::move(sink));
}

std::shared_ptr<LiveReplaySink> live_replay_sink(std::shared_ptr<ReplayBuffer> buffer) {
    return std::make_shared<ReplayLiveSink>(std::move(buffer));
}

Result<RecordingHandle, RecordingError> recording_start_for_session(LiveSession& session, const std::string& mp4_path,
                                                                    std::size_t width, std::size_t height,
                                                                    bool lossless_audio) {
    // Both callbacks capture by reference, so they must not be called after this function returns.
    RecordingSessionSteps steps;
    // The sense is turned round here: the session's success becomes an empty optional, and a value
    // is the reason to refuse.
    steps.refusal = [&]() -> std::optional<RecordingError> {
        if (auto ready = session.recording_ready(); !ready) return ready.error();
        return std::nullopt;
    };
    steps.attach = [&](const std::shared_ptr<RecordingSink>& sink) -> std::optional<RecordingError> {
        // The session accepts only the receivers' sink interface, so the recording's sink is
        // wrapped first.
        if (auto attached = session.attach_recording(live_recording_sink(sink)); !attached) return attached.error();
        return std::nullopt;
    };
    // The first argument selects the overload that takes the steps, so this is not a recursive
    // call.
    return recording_start_for_session(steps, mp4_path, width, height, lossless_audio);
}

}  // namespace varnwick
