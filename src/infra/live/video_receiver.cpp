/*
 * Runs a worker thread that reads datagrams, feeds them to a VideoAssembly and publishes each
 * whole picture. The worker and the VideoReceiver share a VideoShared, whose lock guards the
 * picture slot, the error and both sinks. The owner polls take_frame(), prompted by the repaint
 * callback, and its destructor raises the stop flag and joins.
 */
#include "infra/live/video_receiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "infra/live/video_assembly.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {

namespace {

void publish(VideoShared& shared, const RepaintNotifier& repaint, std::span<const std::uint8_t> packed,
             std::size_t lines) {
    // The conversion runs before the lock is taken, so take_frame() is not kept waiting for it.
    VideoFrame frame = video_frame_to_rgb(packed);
    const auto now = LiveClock::now();
    bool slot_was_empty = false;
    {
        std::lock_guard lk(shared.lock);
        if (shared.replay) shared.replay->push_video(packed, lines, now);
        // The recording reads the RGB frame, so this must come before the move into the slot
        // below; the replay sink gets the packed form.
        if (shared.recording) shared.recording->push_video(frame, now);
        slot_was_empty = !shared.latest.has_value();
        shared.latest = std::move(frame);
    }
    // A picture the window has not taken yet already asked for a repaint.
    if (slot_was_empty) repaint();
}

// Nothing when the stop flag ended it, else the system's error text.
std::optional<Message> video_receive_loop(int fd, std::uint32_t device, VideoShared& shared,
                                              const std::atomic<bool>& stop, const RepaintNotifier& repaint) {
    // Larger than any UDP payload, so an oversized datagram keeps its true length and fails the
    // size check in add() instead of being cut to fit.
    std::vector<std::uint8_t> buffer(65536, 0);
    VideoAssembly assembly;
    while (!stop.load(std::memory_order_relaxed)) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0) {
            // The receive time-out ends up here: the stream paused, so the partial picture is
            // dropped and the loop tests the stop flag again. An interrupted call, below, says
            // nothing about the stream and keeps the picture.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) {
                assembly.abandon();
                continue;
            }
            if (errno == EINTR) continue;
            return platform::error_from_errno(errno).message;
        }
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != device) continue;
        const std::size_t lines = assembly.add({buffer.data(), static_cast<std::size_t>(n)});
        if (lines != 0) publish(shared, repaint, assembly.packed(lines), lines);
    }
    return std::nullopt;
}

void video_receiver_thread_main(StreamSocket socket, std::shared_ptr<VideoShared> shared,
                                std::shared_ptr<std::atomic<bool>> stop, RepaintNotifier repaint) {
    std::optional<Message> error;
    // An exception leaving a thread's function would terminate the process, so it becomes an error
    // text like a failed receive.
    try {
        error = video_receive_loop(socket.fd, socket.device_address, *shared, *stop, repaint);
    } catch (const std::exception& e) {
        error = msg("Internal error: {}", e.what());
    }
    ::close(socket.fd);
    // A requested stop ends without an error, and no repaint is asked for.
    if (!error) return;
    {
        std::lock_guard lk(shared->lock);
        shared->error = msg("Ultimate video receive failed: {}", *error);
    }
    // Called after the lock is released, so that the window looks again and take_frame() can
    // return the error.
    repaint();
}

}  // namespace

VideoReceiver::VideoReceiver(std::shared_ptr<VideoShared> shared, std::shared_ptr<std::atomic<bool>> stop,
                             WorkerThread thread, std::uint32_t announced_address, std::uint16_t announced_port)
    : shared_(std::move(shared)),
      stop_(std::move(stop)),
      thread_(std::move(thread)),
      address_(announced_address),
      port_(announced_port) {}

// The flag must be set before the join; the worker sees it at the latest when its current receive
// returns or times out.
VideoReceiver::~VideoReceiver() {
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
}

Result<std::optional<VideoFrame>, Message> VideoReceiver::take_frame() {
    std::lock_guard lk(shared_->lock);
    // The error is copied, not moved, so it stays for later calls, and it takes precedence over a
    // picture still waiting.
    if (shared_->error) return *shared_->error;
    std::optional<VideoFrame> frame = std::move(shared_->latest);
    // A moved-from optional still holds a value; without the reset publish() would find the slot
    // occupied and never ask for another repaint.
    shared_->latest.reset();
    return frame;
}

void VideoReceiver::set_replay(std::shared_ptr<LiveReplaySink> sink) {
    std::lock_guard lk(shared_->lock);
    shared_->replay = std::move(sink);
}

void VideoReceiver::set_recording(std::shared_ptr<LiveRecordingSink> sink) {
    std::lock_guard lk(shared_->lock);
    shared_->recording = std::move(sink);
}

Result<std::unique_ptr<VideoReceiver>, Message> video_receiver_start(std::string_view device_host,
                                                                         RepaintNotifier repaint, bool multicast) {
    auto opened = stream_socket_open(device_host, StreamKind::Video, multicast);
    if (!opened) return opened.error();
    StreamSocket socket = *opened;
    auto shared = std::make_shared<VideoShared>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The worker holds its own copies of the shared pointers. Once it has started, it alone closes
    // the descriptor; if the start fails, the branch below must.
    auto thread = spawn_worker("ultimate-video-udp", kDefaultWorkerStack, [socket, shared, stop, repaint] {
        video_receiver_thread_main(socket, shared, stop, repaint);
    });
    if (!thread) {
        ::close(socket.fd);
        return thread.error().message;
    }
    return std::make_unique<VideoReceiver>(shared, stop, std::move(thread).value(), socket.announced_address,
                                           socket.port);
}

}  // namespace varnwick
