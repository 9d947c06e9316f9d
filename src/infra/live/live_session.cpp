/*
 * A worker thread runs one live preview: it starts the picture receiver, asks the device to stream
 * to it, does the same for the sound, then waits on a control channel until it is time to end. A
 * receiver must exist before the device is asked, because the request carries its announced
 * address and port. LiveSession's calls and the thread meet in LiveState, whose lock is released
 * before any stream request or receiver start. The phase goes from Starting through Running and
 * Stopping, and the thread itself sets the last one, Stopped or Failed, after the streams have
 * been dealt with.
 */
#include "infra/live/live_session.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <variant>

#include <fmt/format.h>

#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {

namespace {

using PhaseKind = LivePhase::Kind;

// Compared as a whole string with the device's error text, so any other wording does not lead to
// the multicast attempt.
constexpr std::string_view kResolveError = "Network Host Resolve Error";

// The device answers a start to an address it cannot reach this way; a
// multicast group is then tried once.
bool wants_multicast(const UltimateRequestError& e) {
    return e.kind == UltimateErrorKind::DeviceErrors && e.status == 404 && e.errors.size() == 1 &&
           e.errors.front() == kResolveError;
}

// With an incomplete reply it is unknown whether the device acted on the request, so callers
// follow up with a stop request.
bool connection_broke(const UltimateRequestError& e) { return e.kind == UltimateErrorKind::IncompleteReply; }

std::string receiver_text(std::uint32_t address, std::uint16_t port) {
    return fmt::format("{}:{}", stream_address_text(address), port);
}

// The stream's name ("video", "audio" in requests) inside a sentence.
Message stream_word(std::string_view stream) { return stream == "video" ? msg("video") : msg("audio"); }

// Passing no target asks the device to stop the stream. The result is the text to report: on
// success just the earlier problem, if there was one. With an earlier "A" and a failed stop it is
// "A. Could not confirm stopping ...", so the first cause stays in front.
std::optional<Message> live_stream_stop_request(const UltimateClient& client, std::string_view stream,
                                                std::optional<Message> earlier) {
    auto r = ultimate_stream_control(client, stream, std::nullopt);
    if (r) return earlier;
    Message text = msg("Could not confirm stopping the Ultimate {} stream: {}", stream_word(stream),
                       r.error().message);
    if (earlier) return *earlier + Message::outside(". ") + text;
    return text;
}

// The caller holds s.lock.
bool phase_is(LiveState& s, PhaseKind kind) { return s.phase.kind == kind; }

// Everything the session's thread works with. The state is shared with LiveSession and outlives
// whichever of the two goes first; the control receiver is used by this thread alone.
struct SessionRun {
    std::shared_ptr<UltimateClient> client;
    std::string host;
    std::shared_ptr<LiveState> state;
    RepaintNotifier repaint;
    Receiver<LiveControl> control;
    LiveAudioStart audio_start;

    // The caller holds the state's lock. The order matters: a pending restart hides the problem it
    // is meant to cure and reads as Starting, and a stored problem outranks an old receiver that
    // is still attached.
    AudioStatus audio_status_locked() const {
        if (state->audio_restart_pending) return {};
        if (state->audio_problem) return AudioStatus{AudioStatus::Kind::Failed, *state->audio_problem};
        if (state->audio) return state->audio->status();
        return {};
    }

    // Replaces the sound receiver, on the session's thread and without the lock held by the
    // caller. The outcome ends as a receiver to attach, a problem text, or nothing when the
    // session began stopping. In all three cases the pending flag is cleared at the end, which
    // lets the next restart be requested.
    void start_audio(bool multicast) {
        bool has_old = false;
        {
            std::lock_guard lk(state->lock);
            has_old = state->audio != nullptr;
        }
        std::variant<std::monostate, Message, std::unique_ptr<AudioReceiver>> outcome;
        bool stop_failed = false;
        if (has_old) {
            if (auto failed = live_stream_stop_request(*client, "audio", std::nullopt)) {
                // The old receiver stays: the device may still be sending to it.
                outcome = *failed;
                stop_failed = true;
            } else {
                // Declared outside the locked block so that the old receiver is destroyed after
                // the lock is released. Its destruction waits for its thread, and the window's
                // calls would otherwise wait too.
                std::unique_ptr<AudioReceiver> old;
                {
                    std::lock_guard lk(state->lock);
                    old = std::move(state->audio);
                }
            }
        }
        bool multicast_mode = multicast;
        bool retried = false;
        // Runs at most twice: a second round happens only when the device refused a unicast
        // address and multicast has not been tried.
        while (!stop_failed) {
            {
                std::lock_guard lk(state->lock);
                // Leaving here keeps the outcome empty, so a stop is not reported as a sound
                // problem.
                if (phase_is(*state, PhaseKind::Stopping)) break;
            }
            auto started = audio_start(host, multicast_mode, repaint);
            if (!started) {
                outcome = started.error();
                break;
            }
            std::unique_ptr<AudioReceiver> receiver = std::move(*started);
            // Nothing is played before the session attaches it.
            receiver->set_mute(true);
            {
                std::lock_guard lk(state->lock);
                // Starting the sound output can take a while, so the phase is checked again before
                // the device is asked to send anything. The new receiver is dropped on leaving the
                // loop.
                if (phase_is(*state, PhaseKind::Stopping)) break;
            }
            auto r = ultimate_stream_control(*client, "audio",
                                             receiver_text(receiver->announced_address(), receiver->announced_port()));
            if (r) {
                outcome = std::move(receiver);
                break;
            }
            if (!multicast_mode && !retried && wants_multicast(r.error())) {
                receiver.reset();
                multicast_mode = true;
                retried = true;
                continue;
            }
            // The device may have started sending although its answer was cut off, so it is told
            // to stop. The broken connection stays the reported problem, with a failed stop
            // appended.
            if (connection_broke(r.error())) {
                receiver.reset();
                outcome = live_stream_stop_request(*client, "audio", r.error().message).value_or(Message());
                break;
            }
            receiver.reset();
            outcome = r.error().message;
            break;
        }
        {
            // Sinks, mute and NTSC may have changed while no receiver was attached to be told.
            // Copying them and attaching under one lock means a change lands either in the copied
            // values or on the attached receiver. A stop that arrived after the last check is
            // covered as well: the receiver is attached muted, and the end of run() then stops its
            // stream.
            std::lock_guard lk(state->lock);
            if (auto* text = std::get_if<Message>(&outcome)) {
                state->audio_problem = *text;
            } else if (auto* rec = std::get_if<std::unique_ptr<AudioReceiver>>(&outcome)) {
                (*rec)->set_replay(state->replay);
                (*rec)->set_recording(state->recording);
                (*rec)->set_ntsc(state->ntsc);
                (*rec)->set_mute(state->muted || phase_is(*state, PhaseKind::Stopping));
                state->audio.reset();
                state->audio = std::move(*rec);
                state->audio_problem.reset();
            } else {
                state->audio_problem.reset();
            }
            state->audio_restart_pending = false;
        }
        repaint();
    }

    // The thread's whole life. Returns nothing after an orderly end, or the text with which the
    // session is marked Failed.
    std::optional<Message> run() {
        // Held until run() returns, so the claim also covers the final stop requests. A second
        // preview on the same client is refused at once instead of waiting.
        std::unique_lock<std::mutex> preview(client->live_preview(), std::try_to_lock);
        if (!preview.owns_lock()) return msg("A live preview is already using this Ultimate.");
        bool multicast = false;
        bool retried = false;
        std::unique_ptr<VideoReceiver> video;
        for (;;) {
            {
                std::lock_guard lk(state->lock);
                if (phase_is(*state, PhaseKind::Stopping)) return std::nullopt;
            }
            auto started = video_receiver_start(host, repaint, multicast);
            if (!started) return started.error();
            video = std::move(*started);
            {
                // A stop during the receiver's start ends the session here. The device has not
                // been asked to stream yet, so no stop request is needed.
                std::lock_guard lk(state->lock);
                if (phase_is(*state, PhaseKind::Stopping)) return std::nullopt;
            }
            auto r = ultimate_stream_control(*client, "video",
                                             receiver_text(video->announced_address(), video->announced_port()));
            if (r) break;
            // Released before a retry or a return: this receiver's address was not accepted.
            video.reset();
            if (!multicast && !retried && wants_multicast(r.error())) {
                multicast = true;
                retried = true;
                continue;
            }
            if (connection_broke(r.error())) return live_stream_stop_request(*client, "video", r.error().message);
            return r.error().message;
        }
        // The sound starts in the mode that worked for the picture, which saves it the refused
        // unicast attempt.
        const bool video_multicast = stream_address_is_multicast(video->announced_address());
        {
            std::lock_guard lk(state->lock);
            state->video = std::move(video);
            // Only Starting may become Running. A Stopping set by stop() in the meantime must
            // survive, or the session would run on and start its sound.
            if (phase_is(*state, PhaseKind::Starting)) state->phase = LivePhase{PhaseKind::Running, {}};
        }
        repaint();
        {
            std::unique_lock lk(state->lock);
            const bool running = phase_is(*state, PhaseKind::Running);
            if (!running) state->audio_restart_pending = false;
            // start_audio() takes this same lock, which is not recursive.
            lk.unlock();
            if (running) start_audio(video_multicast);
        }

        std::optional<Message> earlier;
        // Seconds between looks at the sound. Each automatic restart doubles the pause up to 30:
        // 3, 6, 12, 24, then min(24, 15) * 2 = 30. Sound seen playing, or a restart asked for by
        // hand, brings it back to 3.
        int wait = 3;
        for (;;) {
            LiveControl message;
            const RecvStatus got = control.recv_timeout(message, std::chrono::seconds(wait));
            bool restart = false;
            if (got == RecvStatus::Empty) {
                std::lock_guard lk(state->lock);
                // The flag may have been set by restart_audio() just after the wait timed out. Its
                // message is then already queued, and restarting here too would do the work twice.
                if (phase_is(*state, PhaseKind::Running) && !state->audio_restart_pending) {
                    const AudioStatus status = audio_status_locked();
                    if (status.kind == AudioStatus::Kind::Failed || status.kind == AudioStatus::Kind::Stalled) {
                        state->audio_restart_pending = true;
                        wait = 2 * std::min(wait, 15);
                        restart = true;
                    } else if (status.kind == AudioStatus::Kind::Playing) {
                        wait = 3;
                    }
                }
            } else if (got == RecvStatus::Value && message.kind == LiveControl::Kind::RestartAudio) {
                wait = 3;
                restart = true;
            } else {
                // Stop, a failed picture and a channel that yields no more messages all end the
                // loop. Only the failed picture brings a text, which becomes the session's error.
                if (got == RecvStatus::Value && message.kind == LiveControl::Kind::VideoFailed) earlier = message.text;
                break;
            }
            if (restart) {
                // The phase may have changed since the message was sent or the status was read,
                // and a stopping session must not open its sound again.
                std::unique_lock lk(state->lock);
                const bool running = phase_is(*state, PhaseKind::Running);
                if (!running) state->audio_restart_pending = false;
                lk.unlock();
                if (running) {
                    // Shows the sound as starting before the slow restart begins.
                    repaint();
                    start_audio(video_multicast);
                }
            }
        }

        // Both receivers are moved out under the lock and destroyed outside it. From then on
        // take_frame() finds no picture receiver.
        std::unique_ptr<VideoReceiver> stopping_video;
        {
            std::lock_guard lk(state->lock);
            stopping_video = std::move(state->video);
        }
        stopping_video.reset();
        std::unique_ptr<AudioReceiver> stopping_audio;
        {
            std::lock_guard lk(state->lock);
            stopping_audio = std::move(state->audio);
        }
        // The device is asked to stop the sound only if a receiver was attached, while the picture
        // is always stopped because its start had succeeded. Each failure is added to the earlier
        // text.
        if (stopping_audio) {
            stopping_audio.reset();
            earlier = live_stream_stop_request(*client, "audio", earlier);
        }
        return live_stream_stop_request(*client, "video", earlier);
    }
};

// Turns every standard exception into a Failed phase, so that those waiting for the end are still
// woken and the window still sees a reason.
void live_session_thread_main(SessionRun run) {
    std::optional<Message> error;
    try {
        error = run.run();
    } catch (const std::exception& e) {
        error = msg("Internal error: {}", e.what());
    }
    {
        // The phase is set under the lock before the notification, so a waiter cannot check it,
        // miss the change and then sleep through the wake-up.
        std::lock_guard lk(run.state->lock);
        run.state->phase = error ? LivePhase{PhaseKind::Failed, *error} : LivePhase{PhaseKind::Stopped, {}};
        run.state->audio_restart_pending = false;
    }
    run.state->ended.notify_all();
    run.repaint();
}

// Both final phases count as ended, whether or not the streams were stopped without an error.
bool session_ended(const LivePhase& phase) {
    return phase.kind == PhaseKind::Stopped || phase.kind == PhaseKind::Failed;
}

}  // namespace

LiveSession::~LiveSession() {
    stop();
    if (!thread_.joinable()) return;
    // An ended phase is set after the last stream request, so joining does not wait for the
    // network.
    if (session_ended(phase())) {
        thread_.join();
    } else {
        // Its owner gave it no time: it holds only the state it co-owns, and
        // the program's exit waits for it within the exit bound.
        finish_in_background(std::move(thread_));
    }
}

// The returned function holds its own share of the state and can be called after the LiveSession
// is gone. If the session has already ended it returns true without waiting, even with a limit of
// zero.
std::function<bool(std::chrono::milliseconds)> LiveSession::ended_waiter() const {
    return [state = state_](std::chrono::milliseconds limit) {
        std::unique_lock lk(state->lock);
        return state->ended.wait_for(lk, limit, [&] { return session_ended(state->phase); });
    };
}

LivePhase LiveSession::phase() const {
    std::lock_guard lk(state_->lock);
    return state_->phase;
}

// Also the place where a picture failure and the device's video standard are noticed, so both
// depend on the window calling it.
std::optional<VideoFrame> LiveSession::take_frame() {
    std::lock_guard lk(state_->lock);
    if (state_->phase.kind != PhaseKind::Running || !state_->video) return std::nullopt;
    auto taken = state_->video->take_frame();
    if (!taken) {
        // Leaving Running under the same lock makes later calls return early, so the failure is
        // sent once. The thread does the actual stopping.
        state_->phase = LivePhase{PhaseKind::Stopping, {}};
        control_.send(LiveControl{LiveControl::Kind::VideoFailed, taken.error()});
        return std::nullopt;
    }
    std::optional<VideoFrame> frame = std::move(*taken);
    if (frame) {
        // The picture's height tells NTSC from PAL. The value is kept in the state as well, for a
        // sound receiver attached later.
        const bool ntsc = frame->height == kVideoNtscLines;
        if (ntsc != state_->ntsc) {
            state_->ntsc = ntsc;
            if (state_->audio) state_->audio->set_ntsc(ntsc);
        }
    }
    return frame;
}

// Starting is returned while a restart is pending, even if the previous problem is still stored.
AudioStatus LiveSession::audio_status() const {
    std::lock_guard lk(state_->lock);
    if (state_->audio_restart_pending) return {};
    if (state_->audio_problem) return AudioStatus{AudioStatus::Kind::Failed, *state_->audio_problem};
    if (state_->audio) return state_->audio->status();
    return {};
}

// Also false while no picture receiver is attached, before the start has succeeded and after the
// end.
bool LiveSession::is_multicast() const {
    std::lock_guard lk(state_->lock);
    return state_->video && stream_address_is_multicast(state_->video->announced_address());
}

// Does nothing unless the session is Running. Setting the flag before sending means repeated calls
// queue one restart until that one is finished.
void LiveSession::restart_audio() {
    std::lock_guard lk(state_->lock);
    if (state_->phase.kind != PhaseKind::Running || state_->audio_restart_pending) return;
    state_->audio_restart_pending = true;
    control_.send(LiveControl{LiveControl::Kind::RestartAudio, {}});
}

// The stored copy is what a restarted sound receiver is given.
void LiveSession::set_replay(std::shared_ptr<LiveReplaySink> sink) {
    std::lock_guard lk(state_->lock);
    if (state_->audio) state_->audio->set_replay(sink);
    if (state_->video) state_->video->set_replay(sink);
    state_->replay = std::move(sink);
}

void LiveSession::set_mute(bool muted) {
    std::lock_guard lk(state_->lock);
    state_->muted = muted;
    if (state_->audio) state_->audio->set_mute(muted);
}

// The caller holds the lock. The receiver is tested for null before its status is read. Failed or
// stalled sound refuses a recording even when the picture runs.
Result<void, Message> LiveSession::ready_locked() const {
    if (state_->phase.kind != PhaseKind::Running || state_->audio_restart_pending || state_->audio_problem ||
        !state_->audio || state_->audio->status().kind != AudioStatus::Kind::Playing)
        return msg("Waiting for live video and audio");
    return {};
}

Result<void, Message> LiveSession::recording_ready() const {
    std::lock_guard lk(state_->lock);
    return ready_locked();
}

// Check and attachment share one lock, so the session cannot leave the ready state between them. A
// refusal attaches nothing.
Result<void, Message> LiveSession::attach_recording(std::shared_ptr<LiveRecordingSink> sink) {
    std::lock_guard lk(state_->lock);
    if (auto ready = ready_locked(); !ready) return ready;
    if (state_->video) state_->video->set_recording(sink);
    if (state_->audio) state_->audio->set_recording(sink);
    state_->recording = std::move(sink);
    return {};
}

void LiveSession::stop_recording() {
    std::lock_guard lk(state_->lock);
    // Cleared in the state too, or the next sound restart would attach the finished recording
    // again.
    state_->recording.reset();
    if (state_->audio) state_->audio->set_recording(nullptr);
    if (state_->video) state_->video->set_recording(nullptr);
}

// Acts only from Starting or Running, so a stop_and_join() followed by the destructor sends one
// message. The sound is muted right here because the thread may be busy with a request before it
// reads the message.
void LiveSession::stop() {
    std::lock_guard lk(state_->lock);
    if (state_->phase.kind != PhaseKind::Starting && state_->phase.kind != PhaseKind::Running) return;
    state_->phase = LivePhase{PhaseKind::Stopping, {}};
    if (state_->audio) state_->audio->set_mute(true);
    control_.send(LiveControl{LiveControl::Kind::Stop, {}});
}

// Blocks until the thread has finished its stop requests to the device.
void LiveSession::stop_and_join() {
    stop();
    if (thread_.joinable()) thread_.join();
}

LiveAudioStart live_default_audio_start() {
    // Captured by the returned function, so each sound restart uses this same backend.
    auto backend = sdl_audio_backend();
    return [backend](std::string_view host, bool multicast, RepaintNotifier repaint) {
        return audio_receiver_start(host, multicast, std::move(repaint), backend);
    };
}

// Returns once the thread is launched. Problems in reaching the device show up later in phase();
// the error here only says that the thread could not be created.
Result<std::unique_ptr<LiveSession>, Message> live_session_start(std::shared_ptr<UltimateClient> client,
                                                                     std::string device_host,
                                                                     RepaintNotifier repaint,
                                                                     LiveAudioStart audio_start) {
    auto state = std::make_shared<LiveState>();
    auto channel = make_channel<LiveControl>();
    SessionRun run{std::move(client), std::move(device_host), state, repaint, std::move(channel.receiver),
                   std::move(audio_start)};
    auto thread = spawn_worker("ultimate-live-video", kDefaultWorkerStack,
                               [run = std::make_shared<SessionRun>(std::move(run))] {
                                   live_session_thread_main(std::move(*run));
                               });
    if (!thread) return thread.error().message;
    return std::make_unique<LiveSession>(std::move(channel.sender), state, std::move(thread).value());
}

}  // namespace varnwick
