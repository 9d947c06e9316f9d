#pragma once
// The thread that receives a C64 Ultimate's picture stream, assembles whole
// pictures and hands each one to the window (the newest one waits in a slot),
// to the replay buffer and to a running recording.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live/live_capture_sinks.hpp"
#include "infra/live/stream_socket.hpp"
#include "infra/live/video_frame.hpp"

namespace varnwick {

struct VideoShared {
    std::mutex lock;
    std::optional<VideoFrame> latest;
    std::optional<Message> error;
    std::shared_ptr<LiveReplaySink> replay;
    std::shared_ptr<LiveRecordingSink> recording;
};

// Releasing it (destruction) stops the thread and waits for it.
class VideoReceiver {
public:
    VideoReceiver(std::shared_ptr<VideoShared> shared, std::shared_ptr<std::atomic<bool>> stop, WorkerThread thread,
                  std::uint32_t announced_address, std::uint16_t announced_port);
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    std::uint32_t announced_address() const { return address_; }
    std::uint16_t announced_port() const { return port_; }

    // The newest picture not taken yet (the slot is emptied), nothing, or the
    // error that ended the receiver (kept for every later call).
    Result<std::optional<VideoFrame>, Message> take_frame();
    void set_replay(std::shared_ptr<LiveReplaySink> sink);
    void set_recording(std::shared_ptr<LiveRecordingSink> sink);

private:
    std::shared_ptr<VideoShared> shared_;
    std::shared_ptr<std::atomic<bool>> stop_;
    WorkerThread thread_;
    std::uint32_t address_;
    std::uint16_t port_;
};

Result<std::unique_ptr<VideoReceiver>, Message> video_receiver_start(std::string_view device_host,
                                                                         RepaintNotifier repaint, bool multicast);

}  // namespace varnwick
