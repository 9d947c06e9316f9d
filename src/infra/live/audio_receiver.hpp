#pragma once
// The thread that receives a C64 Ultimate's sound stream, puts the blocks
// back in order (gaps become silence), notices a stall, follows the
// session's mute and NTSC flags, and hands every block to the replay buffer,
// a running recording and the sound output.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live/audio_playback.hpp"
#include "infra/live/live_capture_sinks.hpp"
#include "infra/live/stream_socket.hpp"

namespace varnwick {

inline constexpr std::size_t kAudioPacketSize = 770;

struct AudioStatus {
    enum class Kind : std::uint8_t { Starting, Playing, Stalled, Failed } kind = Kind::Starting;
    Message text;  // Failed only
    // A failure's text is always news.
    bool operator==(const AudioStatus& o) const { return kind == o.kind && text.empty() && o.text.empty(); }
};

struct AudioShared {
    explicit AudioShared(RepaintNotifier r) : repaint(std::move(r)) {}
    RepaintNotifier repaint;
    std::mutex replay_lock;
    std::shared_ptr<LiveReplaySink> replay;
    std::mutex recording_lock;
    std::shared_ptr<LiveRecordingSink> recording;
    std::mutex status_lock;
    AudioStatus status;
    std::atomic<bool> stop{false};
    std::atomic<bool> ntsc{false};
    std::atomic<bool> mute{false};
};

void audio_set_status(AudioShared& shared, AudioStatus status);

// Releasing it (destruction) stops the thread and waits for it.
class AudioReceiver {
public:
    AudioReceiver(std::shared_ptr<AudioShared> shared, WorkerThread thread, std::uint32_t address, std::uint16_t port);
    ~AudioReceiver();
    AudioReceiver(const AudioReceiver&) = delete;
    AudioReceiver& operator=(const AudioReceiver&) = delete;

    std::uint32_t announced_address() const { return address_; }
    std::uint16_t announced_port() const { return port_; }
    AudioStatus status() const;
    void set_replay(std::shared_ptr<LiveReplaySink> sink);
    void set_recording(std::shared_ptr<LiveRecordingSink> sink);
    void set_mute(bool muted) { shared_->mute.store(muted); }
    void set_ntsc(bool ntsc) { shared_->ntsc.store(ntsc); }

private:
    std::shared_ptr<AudioShared> shared_;
    WorkerThread thread_;
    std::uint32_t address_;
    std::uint16_t port_;
};

// Returns once the sound output plays (or could not be set up).
Result<std::unique_ptr<AudioReceiver>, Message> audio_receiver_start(std::string_view device_host, bool multicast,
                                                                         RepaintNotifier repaint,
                                                                         std::shared_ptr<AudioBackend> backend);

}  // namespace varnwick
