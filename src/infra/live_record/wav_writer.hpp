#pragma once
// The lossless sound beside a recording: the device's 16-bit stereo samples
// exactly as received, at its own rate, in a WAV file named like the MP4.
// The file is written under a temporary name with its header room reserved,
// and takes its final name only when complete, never replacing a file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "infra/live_record/recording_item.hpp"
#include "infra/live_record/sound_gaps.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

inline constexpr std::size_t kWavHeaderBytes = 80;
// Above this many data bytes the RIFF sizes no longer fit 32 bits: RF64.
inline constexpr std::uint64_t kWavRiffMaxData = 0xFFFFFFFFull - 72;

// The header for `data_bytes` sample bytes: RIFF with a "JUNK" chunk where
// the sizes fit, RF64 with its "ds64" chunk in the same room where not.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint64_t data_bytes, std::uint32_t sample_rate);

// The WAV path of a recording: its extension replaced by "wav".
std::string wav_path_for(const std::string& recording_path);

class WavWriter {
public:
    WavWriter(WavWriter&&) noexcept = default;
    WavWriter& operator=(WavWriter&&) noexcept = default;
    ~WavWriter();

    std::uint64_t data_bytes() const { return data_bytes_; }
    const std::string& final_path() const { return final_path_; }

private:
    WavWriter() = default;
    friend Result<WavWriter> wav_create(const std::string&, std::uint32_t);
    friend Status wav_append(WavWriter&, const RecordingSound&);
    friend Status wav_finish(WavWriter&&);
    Status write_out();
    Status put(const std::uint8_t* bytes, std::size_t n);

    platform::Fd fd_;
    std::string temp_path_;
    std::string final_path_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t data_bytes_ = 0;
    std::uint32_t sample_rate_ = 0;
    SoundGapTracker gaps_;
};

// "{} already exists" when the WAV name is taken; the system's error when
// the temporary file cannot be made.
Result<WavWriter> wav_create(const std::string& recording_path, std::uint32_t sample_rate);

// Appends one block; the blocks lost before it (sound_gaps) go in first as
// silent blocks, so the file keeps the device's time line.
Status wav_append(WavWriter& writer, const RecordingSound& block);

// Writes the header and moves the file to its final name without replacing
// anything; any failure removes the temporary file.
Status wav_finish(WavWriter&& writer);

}  // namespace varnwick
