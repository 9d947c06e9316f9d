#pragma once
// One live preview of one C64 Ultimate: its own thread asks the device to
// stream its picture and sound, runs the two receivers, restarts the sound
// when it fails or stalls, and stops everything in order at the end, telling
// the device to stop its streams. The window's calls only change shared
// state and send messages; none waits for the network.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/worker.hpp"
#include "core/repaint.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live/audio_receiver.hpp"
#include "infra/live/live_capture_sinks.hpp"
#include "infra/live/video_frame.hpp"
#include "infra/live/video_receiver.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

struct LivePhase {
    enum class Kind : std::uint8_t { Starting, Running, Stopping, Stopped, Failed } kind = Kind::Starting;
    Message text;  // Failed only
};

struct LiveState {
    std::mutex lock;
    // Told when the session's thread has set its last phase.
    std::condition_variable ended;
    std::optional<Message> audio_problem;
    LivePhase phase;
    std::unique_ptr<VideoReceiver> video;
    std::unique_ptr<AudioReceiver> audio;
    std::shared_ptr<LiveReplaySink> replay;
    std::shared_ptr<LiveRecordingSink> recording;
    bool audio_restart_pending = true;
    bool muted = false;
    bool ntsc = false;
};

struct LiveControl {
    enum class Kind : std::uint8_t { Stop, RestartAudio, VideoFailed } kind = Kind::Stop;
    Message text;  // VideoFailed only
};

using LiveAudioStart =
    std::function<Result<std::unique_ptr<AudioReceiver>, Message>(std::string_view, bool, RepaintNotifier)>;

class LiveSession {
public:
    LiveSession(Sender<LiveControl> control, std::shared_ptr<LiveState> state, WorkerThread thread)
        : control_(std::move(control)), state_(std::move(state)), thread_(std::move(thread)) {}
    // Stops the session without waiting: its thread still stops the streams
    // on the device and ends on its own (joined here when it already has).
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    LivePhase phase() const;
    // The newest picture not taken yet; called once per window frame.
    std::optional<VideoFrame> take_frame();
    AudioStatus audio_status() const;
    bool is_multicast() const;
    void restart_audio();
    void set_replay(std::shared_ptr<LiveReplaySink> sink);
    void set_mute(bool muted);

    // A recording is set up in two steps so that the window never waits for
    // an encoder under the session's lock: recording_ready() says whether
    // one may start, the caller then sets up its recording without any lock,
    // and attach_recording() checks again and attaches it. When attaching is
    // refused (the state changed meanwhile) the caller finishes its
    // recording itself.
    Result<void, Message> recording_ready() const;
    Result<void, Message> attach_recording(std::shared_ptr<LiveRecordingSink> sink);
    // Detaches it; the caller finishes the recording.
    void stop_recording();

    void stop();
    void stop_and_join();
    // Waits, on any thread, until the session's thread has stopped the
    // streams on the device (or failed), at most the time given; true once
    // it has. Shares only the session's state.
    std::function<bool(std::chrono::milliseconds)> ended_waiter() const;

private:
    Result<void, Message> ready_locked() const;

    Sender<LiveControl> control_;
    std::shared_ptr<LiveState> state_;
    WorkerThread thread_;
};

// The sound output of the program (SDL's default device).
LiveAudioStart live_default_audio_start();

Result<std::unique_ptr<LiveSession>, Message> live_session_start(std::shared_ptr<UltimateClient> client,
                                                                     std::string device_host,
                                                                     RepaintNotifier repaint,
                                                                     LiveAudioStart audio_start);

}  // namespace varnwick
