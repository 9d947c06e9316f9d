#pragma once
// The body of a recording's worker: H.264 and AAC into an MP4 file that is
// created new (never replacing one), fed with timed pictures and sound
// blocks in arrival order.
//
// Pictures are placed on a constant frame grid (50 or 60 a second) by the
// time they began (arrival less one picture time). The device sends slightly
// more or fewer pictures a second than the grid holds; a picture that would
// sit more than a slot ahead of its time is left out and one that comes
// late leaves its slot to the picture before, so the pictures stay with the
// host's clock.
// Sound is brought from the device's rate to 48000 Hz by repeating frames
// and laid end to end; lost blocks and pauses become silence on that line
// (never a jump of the time stamps), and when the device's sound clock runs
// away from the host's the line is re-anchored to arrival time, so sound and
// picture stay together over long recordings. Blocks are placed a fifth of
// a second after they arrive, judged by the arrivals of those that follow,
// so blocks that were held up anchor nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live_record/recording_item.hpp"
#include "infra/live_record/recording_queue.hpp"
#include "infra/live_record/wav_writer.hpp"

namespace varnwick {

using RecordingError = Message;
using RecordingStatus = Result<void, RecordingError>;
// The one set-up message of a worker: nothing on success, else the error.
using RecordingSetupReport = std::optional<RecordingError>;

inline constexpr std::int64_t kMp4VideoBitRate = 4'000'000;
inline constexpr std::int64_t kMp4AudioBitRate = 192'000;
inline constexpr int kMp4AudioRate = 48000;

inline int mp4_frame_rate(std::size_t height) { return height == kNtscHeight ? 60 : 50; }

class Mp4Writer {
public:
    // Creates the file (it must not exist) and sets up both streams; on a
    // failure after the file was created the file is removed.
    static Result<std::unique_ptr<Mp4Writer>, RecordingError> open(const std::string& path, std::size_t width,
                                                                   std::size_t height, std::uint32_t source_rate,
                                                                   LiveClock::time_point start);
    ~Mp4Writer();

    RecordingStatus write(const RecordingItem& item);
    // Drains the encoders and completes the file.
    RecordingStatus finish();

    struct Impl;

private:
    explicit Mp4Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct Mp4RecordingInputs {
    std::string path;
    std::size_t width = 0;
    std::size_t height = 0;
    std::uint32_t source_rate = kPalAudioRate;
    LiveClock::time_point start;
    RecordingQueueReceiver queue;
    Sender<RecordingSetupReport> setup_report;
    // Gets every sound block unchanged; owned by the worker while it runs.
    std::optional<WavWriter>* wav = nullptr;
};

// Sets up, sends the set-up report, then writes every item until all senders
// are gone or an error ends it; the file is completed with what was written.
RecordingStatus mp4_write_recording(Mp4RecordingInputs inputs);

}  // namespace varnwick
