#pragma once
// What the recording tests share: C64-like reference pictures and sound
// blocks, and the outside tools (ffprobe, ffmpeg) that judge the files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "infra/live_record/recording_item.hpp"

extern char** environ;

namespace varnwick::live_record_test {

inline constexpr std::array<std::array<std::uint8_t, 3>, 16> kC64Colours{{
    {0x00, 0x00, 0x00},
    {0xEF, 0xEF, 0xEF},
    {0x8D, 0x2F, 0x34},
    {0x6A, 0xD4, 0xCD},
    {0x98, 0x35, 0xA4},
    {0x4C, 0xB4, 0x42},
    {0x2C, 0x29, 0xB1},
    {0xEF, 0xEF, 0x5D},
    {0x98, 0x4E, 0x20},
    {0x5B, 0x38, 0x00},
    {0xD1, 0x67, 0x6D},
    {0x4A, 0x4A, 0x4A},
    {0x7B, 0x7B, 0x7B},
    {0x9F, 0xEF, 0x93},
    {0x6D, 0x6A, 0xEF},
    {0xB2, 0xB2, 0xB2},
}};

// A packed picture (two pixels a byte, low nibble first) that looks like a
// C64 screen: a border, a blue background with light blue characters whose
// shapes change every `changes_every` pictures, and the picture number as
// palette bars in the top border.
inline std::vector<std::uint8_t> c64_packed_picture(std::size_t height, std::uint64_t number,
                                                    std::uint64_t changes_every = 50) {
    const std::size_t width = 384;
    std::vector<std::uint8_t> indexes(width * height, 14);
    std::size_t top = height == 240 ? 20 : 35;
    std::uint64_t seed = number / changes_every * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t y = top; y < top + 200; ++y) {
        for (std::size_t x = 32; x < 352; ++x) {
            std::size_t cell = (y - top) / 8 * 40 + (x - 32) / 8;
            std::uint64_t h = (cell + 1) * 0xBF58476D1CE4E5B9ull ^ seed;
            h ^= h >> 29;
            h *= 0x94D049BB133111EBull;
            bool on = cell % 7 != 0 && ((h >> (((y - top) % 8) * 8 + (x - 32) % 8)) & 1);
            indexes[y * width + x] = on ? 14 : 6;
        }
    }
    for (std::size_t bar = 0; bar < 16; ++bar) {
        std::uint8_t colour = static_cast<std::uint8_t>((number >> bar) & 1 ? 1 : 0);
        for (std::size_t y = 4; y < 12; ++y)
            for (std::size_t x = 32 + bar * 20; x < 48 + bar * 20; ++x) indexes[y * width + x] = colour;
    }
    std::vector<std::uint8_t> packed(width * height / 2);
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<std::uint8_t>(indexes[2 * i] | (indexes[2 * i + 1] << 4));
    return packed;
}

inline std::vector<std::uint8_t> c64_rgb(std::span<const std::uint8_t> packed) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(packed.size() * 6);
    for (std::uint8_t b : packed) {
        for (std::uint8_t index : {static_cast<std::uint8_t>(b & 15), static_cast<std::uint8_t>(b >> 4)}) {
            rgb.insert(rgb.end(), kC64Colours[index].begin(), kC64Colours[index].end());
        }
    }
    return rgb;
}

inline RecordingPicture c64_picture(std::size_t height, std::uint64_t number) {
    return RecordingPicture{c64_rgb(c64_packed_picture(height, number)), 384, height};
}

// A block of a sine tone whose phase continues from block to block.
inline AudioBlockCopy tone_block(std::uint64_t block_number, std::int16_t amplitude = 8000) {
    AudioBlockCopy b{};
    for (std::size_t i = 0; i < kAudioBlockFrames; ++i) {
        double t = static_cast<double>(block_number * kAudioBlockFrames + i);
        auto left = static_cast<std::int16_t>(amplitude * std::sin(t * 2 * M_PI * 441.0 / kPalAudioRate));
        auto right = static_cast<std::int16_t>(-left);
        b[4 * i] = static_cast<std::uint8_t>(left);
        b[4 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(left) >> 8);
        b[4 * i + 2] = static_cast<std::uint8_t>(right);
        b[4 * i + 3] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(right) >> 8);
    }
    return b;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program from an argument vector; its output goes through files in `scratch`.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& scratch) {
    std::string out = scratch + "/tool.out", err = scratch + "/tool.err";
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ToolRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// ffmpeg decodes the whole file without output. Its output keeps the
// file's own time base: by default ffmpeg makes one from the picture rate it
// guesses, and for a short recording whose pictures sit in every other slot
// (a busy machine) it guesses half the rate and then trips over its own
// rounding ("non monotonically increasing dts to muxer"), which says nothing
// about the file.
inline ToolRun decode_whole(const std::string& file, const std::string& scratch) {
    return run_tool({"ffmpeg", "-v", "error", "-xerror", "-i", file, "-enc_time_base", "-1", "-f", "null", "-"},
                    scratch);
}

inline nlohmann::json ffprobe_streams(const std::string& file, const std::string& scratch) {
    auto run = run_tool({"ffprobe", "-v", "error", "-show_streams", "-of", "json", file}, scratch);
    if (run.exit_code != 0) return nlohmann::json::object();
    return nlohmann::json::parse(run.out, nullptr, false);
}

// Presentation times (seconds) of the decoded frames of one stream ("v" or "a").
inline std::vector<double> frame_times(const std::string& file, const std::string& stream, const std::string& scratch) {
    auto run = run_tool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "frame=pts_time", "-of",
                         "csv=p=0", file},
                        scratch);
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) times.push_back(std::stod(line));
    }
    return times;
}

// Every decoded picture as RGB, in presentation order, one per stored frame.
inline std::string decoded_rgb(const std::string& file, const std::string& scratch) {
    std::string raw = scratch + "/frames.rgb";
    run_tool({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo",
              "-pix_fmt", "rgb24", raw},
             scratch);
    return slurp(raw);
}

// A small grey patch of every decoded picture (presentation order), for
// long recordings whose whole pictures would be gigabytes.
inline std::string decoded_patch(const std::string& file, const std::string& scratch, int x, int y, int w, int h) {
    std::string raw = scratch + "/patch.gray";
    run_tool({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:v", "-fps_mode", "passthrough", "-vf",
              "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y),
              "-f", "rawvideo", "-pix_fmt", "gray", raw},
             scratch);
    return slurp(raw);
}

// The sound as 48 kHz stereo 16-bit samples from the start of the time line.
inline std::vector<std::int16_t> decoded_sound(const std::string& file, const std::string& scratch) {
    std::string raw = scratch + "/sound.raw";
    run_tool({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:a", "-f", "s16le", "-ac", "2", "-ar", "48000", raw},
             scratch);
    std::string bytes = slurp(raw);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Times (seconds) of the pictures that turn a mid-screen patch white, one
// per flash: a run of white pictures counts once, at its first picture.
inline std::vector<double> flash_times(const std::string& file, const std::string& scratch) {
    const auto times = frame_times(file, "v", scratch);
    const std::string patches = decoded_patch(file, scratch, 192, 96, 16, 16);
    std::vector<double> flashes;
    if (patches.size() != times.size() * 256) return flashes;
    for (std::size_t i = 0; i < times.size(); ++i) {
        unsigned sum = 0;
        for (std::size_t p = 0; p < 256; ++p) sum += static_cast<std::uint8_t>(patches[i * 256 + p]);
        const bool bright = sum / 256 > 200;
        if (bright && (flashes.empty() || times[i] - flashes.back() > 1)) flashes.push_back(times[i]);
    }
    return flashes;
}

inline double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace varnwick::live_record_test
