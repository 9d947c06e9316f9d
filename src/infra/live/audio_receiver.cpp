/*
 * Runs a thread that takes sound packets from a socket, puts them in sequence and passes each
 * block to the replay sink, the recording sink and the sound output. The starter waits on a
 * promise until the output has opened; errors that end the loop later show up as a status. The
 * owner steers the thread through shared state: atomics for stop, mute and rate, and separate
 * locks for the sinks and the status.
 */
#include "infra/live/audio_receiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <vector>

#include <fmt/format.h>

#include "infra/live/audio_reorder.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {

namespace {

using std::chrono::steady_clock;

// Each sink is called under its lock, so a setter replacing it waits for a push under way. Both
// sinks get the same time and are served before playback, even if that is muted or fails.
Result<void, Message> audio_deliver_block(AudioShared& shared, AudioOutput& output, AudioBlock block,
                                              std::uint16_t seq) {
    const auto now = LiveClock::now();
    {
        std::lock_guard lk(shared.replay_lock);
        if (shared.replay) shared.replay->push_audio(block, seq, now);
    }
    {
        std::lock_guard lk(shared.recording_lock);
        if (shared.recording) shared.recording->push_audio(block, seq, now);
    }
    return playback_push_block(output, block);
}

// Gives nothing after a stop and a text after a failure. Stop, mute and rate are read only between
// receives, so the loop relies on recvfrom returning even when no packet comes.
std::optional<Message> audio_receive_loop(int fd, std::uint32_t device, AudioShared& shared,
                                              AudioOutput& output) {
    // No UDP datagram over IPv4 fills this buffer, so an oversized packet keeps its true length
    // and fails the size test.
    std::vector<std::uint8_t> buffer(65536, 0);
    AudioReorder reorder;
    auto last_accepted = steady_clock::now();
    bool applied_mute = false;
    bool applied_ntsc = false;
    std::optional<Message> failure;
    // The error text is kept here because the callback's result is only a flag.
    auto deliver = [&](AudioBlock block, std::uint16_t seq) {
        auto r = audio_deliver_block(shared, output, block, seq);
        if (!r) failure = r.error();
        return r.ok();
    };
    while (!shared.stop.load()) {
        if (const bool mute = shared.mute.load(); mute != applied_mute) {
            playback_set_mute(output, mute);
            applied_mute = mute;
        }
        if (const bool ntsc = shared.ntsc.load(); ntsc != applied_ntsc) {
            output.queue->source_rate.store(ntsc ? kNtscSoundRate : kPalSoundRate);
            applied_ntsc = ntsc;
        }
        // Packets that are turned away do not reset this clock. It starts with the loop, so a
        // stream that never begins also counts as stalled after two seconds.
        if (steady_clock::now() - last_accepted >= std::chrono::seconds(2)) {
            audio_set_status(shared, AudioStatus{AudioStatus::Kind::Stalled, {}});
            if (reorder.known()) reorder.forget();
        }
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
                // Pushing a block checks the output too, but while no packets arrive this is the
                // check that notices a dead device.
                if (auto alive = playback_check_alive(output); !alive) return alive.error();
                continue;
            }
            if (errno == EINTR) continue;
            return msg("Ultimate audio receive failed: {}", platform::error_from_errno(errno).message);
        }
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != device) continue;
        if (static_cast<std::size_t>(n) != kAudioPacketSize) continue;
        // The low byte comes first: 0x34, 0x12 gives 0x1234.
        const auto seq = static_cast<std::uint16_t>(buffer[0] | (buffer[1] << 8));
        bool failed = false;
        const auto verdict = reorder.add(seq, AudioBlock(buffer.data() + 2, kAudioBlockBytes), deliver, failed);
        if (failed) return failure;
        if (verdict == AudioReorder::Verdict::Ignored) continue;
        last_accepted = steady_clock::now();
        audio_set_status(shared, AudioStatus{AudioStatus::Kind::Playing, {}});
    }
    return std::nullopt;
}

// The thread owns the socket and closes it on its way out. The promise is set once, with the error
// if the output cannot open, otherwise before the loop starts.
void audio_receiver_thread_main(std::promise<Result<void, Message>> setup, StreamSocket socket,
                                std::shared_ptr<AudioShared> shared, std::shared_ptr<AudioBackend> backend) {
    std::unique_ptr<AudioOutput> output;
    try {
        auto opened = playback_open(*backend);
        if (!opened) {
            ::close(socket.fd);
            setup.set_value(opened.error());
            return;
        }
        output = std::move(*opened);
    } catch (const std::exception& e) {
        ::close(socket.fd);
        setup.set_value(msg("Internal error: {}", e.what()));
        return;
    }
    setup.set_value(Result<void, Message>());
    std::optional<Message> error;
    try {
        error = audio_receive_loop(socket.fd, socket.device_address, *shared, *output);
    } catch (const std::exception& e) {
        error = msg("Internal error: {}", e.what());
    }
    ::close(socket.fd);
    if (error) audio_set_status(*shared, AudioStatus{AudioStatus::Kind::Failed, *error});
    output.reset();
}

}  // namespace

// Repaints only on a change, so the loop can call this for each accepted packet. The lock is
// released first, so a repaint that reads the status does not block on it.
void audio_set_status(AudioShared& shared, AudioStatus status) {
    {
        std::lock_guard lk(shared.status_lock);
        if (shared.status == status) return;
        shared.status = std::move(status);
    }
    shared.repaint();
}

AudioReceiver::AudioReceiver(std::shared_ptr<AudioShared> shared, WorkerThread thread, std::uint32_t address,
                             std::uint16_t port)
    : shared_(std::move(shared)), thread_(std::move(thread)), address_(address), port_(port) {}

// The flag must be set before the join, since it is what ends a healthy loop.
AudioReceiver::~AudioReceiver() {
    shared_->stop.store(true);
    if (thread_.joinable()) thread_.join();
}

AudioStatus AudioReceiver::status() const {
    std::lock_guard lk(shared_->status_lock);
    return shared_->status;
}

// A null sink detaches. Once this returns, the receive thread makes no more calls to the old one.
void AudioReceiver::set_replay(std::shared_ptr<LiveReplaySink> sink) {
    std::lock_guard lk(shared_->replay_lock);
    shared_->replay = std::move(sink);
}

void AudioReceiver::set_recording(std::shared_ptr<LiveRecordingSink> sink) {
    std::lock_guard lk(shared_->recording_lock);
    shared_->recording = std::move(sink);
}

Result<std::unique_ptr<AudioReceiver>, Message> audio_receiver_start(std::string_view device_host, bool multicast,
                                                                         RepaintNotifier repaint,
                                                                         std::shared_ptr<AudioBackend> backend) {
    auto opened = stream_socket_open(device_host, StreamKind::Audio, multicast);
    if (!opened) return opened.error();
    const StreamSocket socket = *opened;
    auto shared = std::make_shared<AudioShared>(std::move(repaint));
    std::promise<Result<void, Message>> setup;
    auto ready = setup.get_future();
    // A promise cannot be copied, so a shared pointer carries it and the lambda stays copyable.
    auto thread = spawn_worker(
        "ultimate-audio", kDefaultWorkerStack,
        [setup = std::make_shared<std::promise<Result<void, Message>>>(std::move(setup)), socket, shared,
         backend = std::move(backend)] { audio_receiver_thread_main(std::move(*setup), socket, shared, backend); });
    // No worker took over the socket, so it is closed here.
    if (!thread) {
        ::close(socket.fd);
        return thread.error().message;
    }
    // This text stands if the worker drops its promise unset and get() throws.
    Result<void, Message> report = msg("The audio output worker stopped during setup.");
    try {
        report = ready.get();
    } catch (const std::future_error&) {
    }
    // The worker has reported its failure after closing the socket, so only the join is left.
    if (!report) {
        thread->join();
        return report.error();
    }
    return std::make_unique<AudioReceiver>(shared, std::move(thread).value(), socket.announced_address, socket.port);
}

}  // namespace varnwick
