// A live session against the simulated device feeding a real recording and
// the replay buffer: what lands in the MP4, the WAV and the replay files when
// the stream loses and reorders packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "domain/language.hpp"
#include "infra/live/live_test_sinks.hpp"
#include "infra/live_record/live_capture_adapters.hpp"
#include "infra/live_record/replay_save.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;
using namespace std::chrono_literals;
using test::UltimateSimulator;

// What a WAV of the simulator's sound holds, block by block: the simulator's
// right channel carries the packet number and the left one the running
// sample counter, so each block is either exactly the device's block of some
// number or all zero (sound the stream lost).
struct CapturedSound {
    std::uint32_t rate = 0;
    std::size_t blocks = 0;
    std::size_t silent = 0;
    // Every block that is not silent sits at its place counted from the
    // first block's number.
    std::uint16_t first_sequence = 0;
    bool in_order = true;
    bool only_device_or_silence = true;
};

std::uint16_t capture_le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

std::uint32_t capture_le32(const std::string& bytes, std::size_t at) {
    return capture_le16(bytes, at) | (static_cast<std::uint32_t>(capture_le16(bytes, at + 2)) << 16);
}

CapturedSound read_captured_wav(const std::string& path) {
    CapturedSound out;
    const std::string wav = slurp(path);
    if (wav.size() < 80 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(72, 4, "data") != 0) {
        out.in_order = false;
        return out;
    }
    out.rate = capture_le32(wav, 60);
    const std::uint32_t data = capture_le32(wav, 76);
    if (data != wav.size() - 80 || data % kAudioBlockBytes != 0) out.in_order = false;
    out.blocks = data / kAudioBlockBytes;
    std::optional<std::uint16_t> base;  // number of block 0
    for (std::size_t b = 0; b < out.blocks; ++b) {
        const std::size_t at = 80 + b * kAudioBlockBytes;
        if (std::all_of(wav.begin() + static_cast<std::ptrdiff_t>(at),
                        wav.begin() + static_cast<std::ptrdiff_t>(at + kAudioBlockBytes),
                        [](char c) { return c == 0; })) {
            ++out.silent;
            continue;
        }
        const std::uint16_t seq = capture_le16(wav, at + 2);
        for (std::size_t i = 0; i < kAudioBlockFrames; ++i) {
            if (capture_le16(wav, at + 4 * i + 2) != seq ||
                capture_le16(wav, at + 4 * i) != static_cast<std::uint16_t>(seq * 192u + i))
                out.only_device_or_silence = false;
        }
        if (!base) base = static_cast<std::uint16_t>(seq - b);
        if (static_cast<std::uint16_t>(*base + b) != seq) out.in_order = false;
    }
    out.first_sequence = base.value_or(0);
    return out;
}

std::vector<std::string> capture_folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const nlohmann::json* capture_stream_of(const nlohmann::json& probe, const std::string& type) {
    if (!probe.contains("streams")) return nullptr;
    for (const auto& s : probe["streams"])
        if (s.value("codec_type", "") == type) return &s;
    return nullptr;
}

// The MP4 a live recording or a replay leaves: H.264 at the PAL picture size
// and rate, AAC 48 kHz stereo, decoding without a single error, pictures in
// strictly increasing time.
void expect_pal_mp4(const std::string& mp4, const std::string& scratch) {
    SCOPED_TRACE(mp4);
    const auto probe = ffprobe_streams(mp4, scratch);
    const auto* video = capture_stream_of(probe, "video");
    const auto* audio = capture_stream_of(probe, "audio");
    ASSERT_NE(video, nullptr) << probe.dump();
    ASSERT_NE(audio, nullptr) << probe.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 384);
    EXPECT_EQ((*video)["height"], 272);
    EXPECT_EQ((*video)["r_frame_rate"], "50/1");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    const auto decode = decode_whole(mp4, scratch);
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");
    const auto times = frame_times(mp4, "v", scratch);
    EXPECT_GT(times.size(), 10u);
    EXPECT_TRUE(std::adjacent_find(times.begin(), times.end(), std::greater_equal<>()) == times.end());
}

Picture capture_frame_rgba(const VideoFrame& frame) {
    Picture p = Picture::blank(static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height));
    for (std::size_t i = 0; i < frame.width * frame.height; ++i) {
        std::memcpy(&p.rgba[i * 4], &frame.pixels[i * 3], 3);
        p.rgba[i * 4 + 3] = 255;
    }
    return p;
}

template <class Pred>
bool capture_eventually(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(LiveSessionCapture, RecordsALossyStreamAndSavesAReplayBesideIt) {
    test::live_use_silent_sound_driver();
    test::TempFolder storage("capture-sim"), capture("capture"), tools("capture-tools");
    auto started = UltimateSimulator::start(storage.path());
    ASSERT_TRUE(started);
    UltimateSimulator sim(std::move(*started));
    sim.set_stream_knobs({{"loss", 0.02}, {"reorder", 0.02}, {"seed", 49}});
    auto client = ultimate_client_new(sim.host(), sim.port(), "");
    ASSERT_TRUE(client.ok());
    auto session_started = live_session_start(*client, "127.0.0.1", RepaintNotifier(), live_default_audio_start());
    ASSERT_TRUE(session_started.ok());
    LiveSession& session = **session_started;

    ASSERT_TRUE(capture_eventually([&] { return session.audio_status().kind == AudioStatus::Kind::Playing; }, 30s))
        << session.audio_status().text;
    std::optional<VideoFrame> shown;
    ASSERT_TRUE(capture_eventually(
        [&] {
            if (auto f = session.take_frame()) shown = std::move(f);
            return shown.has_value();
        },
        30s));

    auto replay = std::make_shared<ReplayBuffer>();
    session.set_replay(live_replay_sink(replay));
    const auto replay_began = std::chrono::steady_clock::now();
    const std::string mp4 = capture.path() + "/live.mp4";
    auto recording = recording_start_for_session(session, mp4, shown->width, shown->height, true);
    ASSERT_TRUE(recording) << recording.error();
    const auto recording_began = std::chrono::steady_clock::now();

    // Five seconds of replay, counted from when it began to fill: starting
    // the recording takes longer on a busy machine.
    std::this_thread::sleep_until(replay_began + 5s);
    auto snapshot = replay_snapshot(*replay);
    ASSERT_TRUE(snapshot) << snapshot.error();
    if (auto f = session.take_frame()) shown = std::move(f);
    const std::string replay_mp4 = capture.path() + "/C64_Replay_2026-12-15_18-00-00.000.mp4";
    auto picture = make_channel<ReplayPictureResult>();
    ReplaySaveJob job;
    job.snapshot = std::move(*snapshot);
    job.output_path = replay_mp4;
    job.lossless_audio = true;
    job.picture = std::move(picture.receiver);
    auto save = live_screen_spawn_replay_save(std::move(job));
    ASSERT_TRUE(save) << save.error();
    picture.sender.send(capture_frame_rgba(*shown));
    std::optional<ReplaySaveRun> running(std::move(save).value());
    std::optional<Message> saved;
    ASSERT_TRUE(capture_eventually([&] { return (saved = live_replay_save_result(running)).has_value(); }, 30s));
    EXPECT_EQ(test::english(*saved), "Replay and PNG saved: " + replay_mp4);

    std::this_thread::sleep_until(recording_began + 10s);
    session.stop_recording();
    ASSERT_TRUE(recording_finish(*recording));
    session.stop_and_join();
    EXPECT_EQ(session.phase().kind, LivePhase::Kind::Stopped);
    EXPECT_TRUE(session.phase().text.empty());

    // The orderly stop leaves the finished files and nothing temporary.
    EXPECT_EQ(
        capture_folder_names(capture.path()),
        (std::vector<std::string>{"C64_Replay_2026-12-15_18-00-00.000.mp4", "C64_Replay_2026-12-15_18-00-00.000.png",
                                  "C64_Replay_2026-12-15_18-00-00.000.wav", "live.mp4", "live.wav"}));
    expect_pal_mp4(mp4, tools.path());
    expect_pal_mp4(replay_mp4, tools.path());

    struct WavCase {
        const char* name;
        std::string path;
        std::size_t least_blocks, most_blocks;
    };
    // About 250 blocks a second; the bounds only rule out a recording that
    // lost or doubled whole stretches.
    for (const WavCase& c :
         {WavCase{"recording", capture.path() + "/live.wav", 2300, 2700},
          WavCase{"replay", capture.path() + "/C64_Replay_2026-12-15_18-00-00.000.wav", 1000, 1400}}) {
        SCOPED_TRACE(c.name);
        const CapturedSound sound = read_captured_wav(c.path);
        EXPECT_EQ(sound.rate, kPalAudioRate);
        // Its length is 768 bytes for every number from the first block to
        // the last: lost blocks are there as silence, none twice.
        EXPECT_TRUE(sound.in_order);
        EXPECT_TRUE(sound.only_device_or_silence);
        EXPECT_GE(sound.blocks, c.least_blocks);
        EXPECT_LE(sound.blocks, c.most_blocks);
        // 2 % of the packets are lost; silence is what they left.
        EXPECT_GT(sound.silent, 0u);
        EXPECT_LT(sound.silent, sound.blocks / 10);
    }
    const auto png = run_tool(
        {"identify", "-format", "%m %w %h", capture.path() + "/C64_Replay_2026-12-15_18-00-00.000.png"}, tools.path());
    EXPECT_EQ(png.out, "PNG 384 272");
}

// How long the sync check records: VARNWICK_LIVE_SYNC_SECONDS (20, or 600
// for ten minutes). Unset it does not run: it measures 40 ms in real time,
// and on a machine kept busy by other work the simulated device (a Python
// process) falls behind and then catches up in bursts, which a real device
// never does; the check then fails for the simulator's sake.
double live_sync_seconds() {
    const char* set = std::getenv("VARNWICK_LIVE_SYNC_SECONDS");
    return set ? std::atof(set) : 0;
}

// Where bursts of a sine at `hz` begin in the left channel of interleaved
// stereo samples (seconds), found by its strength in a sliding window of
// one sound block: the simulator's other sound (a slow sawtooth and a
// staircase) has next to nothing at that frequency.
std::vector<double> capture_tone_starts(const std::vector<std::int16_t>& stereo, double rate, double hz,
                                        double amplitude) {
    constexpr std::size_t kWindow = kAudioBlockFrames, kHop = 24;
    const std::size_t frames = stereo.size() / 2;
    const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
    // Half the strength of a whole window of the tone: the window is then
    // half in it, so the tone began half a window after the window's start.
    const double threshold = amplitude * kWindow / 4;
    std::vector<double> starts;
    for (std::size_t at = 0; at + kWindow <= frames; at += kHop) {
        double s1 = 0, s2 = 0;
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double s0 = stereo[2 * (at + i)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double strength = std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
        const double t = (double(at) + kWindow / 2.0) / rate;
        if (strength > threshold && (starts.empty() || t - starts.back() > 1)) starts.push_back(t);
    }
    return starts;
}

// Where the simulator's clicks sit in a WAV of its sound (seconds from the
// WAV's first sample), and when its first sample was: a click block carries
// the same sample on both channels, the device's other blocks never do.
struct CapturedClicks {
    std::vector<double> at;
    std::uint32_t rate = 0;
};

CapturedClicks read_wav_clicks(const std::string& path) {
    CapturedClicks out;
    const std::string wav = slurp(path);
    if (wav.size() < 80 || wav.compare(72, 4, "data") != 0) return out;
    out.rate = capture_le32(wav, 60);
    const std::size_t blocks = (wav.size() - 80) / kAudioBlockBytes;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t at = 80 + b * kAudioBlockBytes;
        bool same = true, silent = true;
        for (std::size_t i = 0; i < kAudioBlockFrames && same; ++i) {
            const std::uint16_t left = capture_le16(wav, at + 4 * i), right = capture_le16(wav, at + 4 * i + 2);
            same = left == right;
            silent = silent && left == 0;
        }
        if (same && !silent) out.at.push_back(double(b * kAudioBlockFrames) / out.rate);
    }
    return out;
}

// A flash and a click every 2 s of the device's time, through everything a
// recording passes: the simulator's UDP streams with loss and reordering,
// the receivers, the live session, the recording started for it, the MP4
// and the WAV. Every flash's picture and its click stay within 40 ms of
// each other in the MP4, and the WAV's clicks fall where the pictures put
// them. The marks themselves are never lost, so every one can be checked.
TEST(LiveSessionCapture, FlashAndClickStayTogetherThroughTheWholeChain) {
    if (live_sync_seconds() <= 0) GTEST_SKIP() << "set VARNWICK_LIVE_SYNC_SECONDS to run it";
    test::live_use_silent_sound_driver();
    test::TempFolder storage("sync-sim"), capture("sync"), tools("sync-tools");
    auto started = UltimateSimulator::start(storage.path());
    ASSERT_TRUE(started);
    UltimateSimulator sim(std::move(*started));
    constexpr double kEvery = 2.0, kClickHz = 6000;
    sim.set_stream_knobs({{"loss", 0.02},
                          {"reorder", 0.02},
                          {"seed", 4949},
                          {"flash_every", kEvery},
                          {"click_hz", kClickHz},
                          {"marks_kept", true}});
    auto client = ultimate_client_new(sim.host(), sim.port(), "");
    ASSERT_TRUE(client.ok());
    auto session_started = live_session_start(*client, "127.0.0.1", RepaintNotifier(), live_default_audio_start());
    ASSERT_TRUE(session_started.ok());
    LiveSession& session = **session_started;
    std::optional<VideoFrame> shown;
    ASSERT_TRUE(capture_eventually(
        [&] {
            if (auto f = session.take_frame()) shown = std::move(f);
            return shown.has_value() && session.audio_status().kind == AudioStatus::Kind::Playing;
        },
        30s))
        << session.audio_status().text;

    const std::string mp4 = capture.path() + "/sync.mp4";
    auto recording = recording_start_for_session(session, mp4, shown->width, shown->height, true);
    ASSERT_TRUE(recording) << recording.error();
    const double seconds = live_sync_seconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The window takes pictures as it would, so the session runs as it does for a user.
    while (std::chrono::steady_clock::now() < until) {
        (void)session.take_frame();
        std::this_thread::sleep_for(20ms);
    }
    session.stop_recording();
    const auto finished = recording_finish(*recording);
    ASSERT_TRUE(finished) << finished.error();
    session.stop_and_join();

    expect_pal_mp4(mp4, tools.path());
    const std::vector<double> flashes = flash_times(mp4, tools.path());
    const std::vector<double> clicks =
        capture_tone_starts(decoded_sound(mp4, tools.path()), kMp4AudioRate, kClickHz, 20000);
    const CapturedClicks wav = read_wav_clicks(capture.path() + "/sync.wav");
    ASSERT_EQ(wav.rate, kPalAudioRate);
    // The recording starts and ends between marks somewhere; every mark in
    // between is there once, in the picture, the MP4's sound and the WAV.
    // A mark right at either end may have only one half in the file.
    const auto marks = static_cast<std::size_t>(seconds / kEvery);
    ASSERT_GE(flashes.size() + 1, marks);
    ASSERT_LE(flashes.size(), marks + 1);
    ASSERT_FALSE(clicks.empty());
    ASSERT_FALSE(wav.at.empty());
    const auto inside = [&](double t) { return t > 0.5 && t < seconds - 0.5; };
    const auto nearest = [](const std::vector<double>& times, double t) {
        return *std::min_element(times.begin(), times.end(),
                                 [t](double a, double b) { return std::abs(a - t) < std::abs(b - t); });
    };
    // The WAV has no time of its own beyond its first sample; its first
    // click puts it on the MP4's time line, and every later click must
    // then land at its picture.
    const double wav_offset = clicks.front() - wav.at.front();
    std::vector<double> wav_clicks;
    for (double t : wav.at) wav_clicks.push_back(t + wav_offset);
    double worst_mp4 = 0, worst_wav = 0;
    std::vector<double> offsets_mp4;
    for (double flash : flashes) {
        if (!inside(flash)) continue;
        const double click = nearest(clicks, flash), wav_click = nearest(wav_clicks, flash);
        EXPECT_NEAR(click, flash, 0.040) << "MP4 click nearest to the flash at " << flash;
        EXPECT_NEAR(wav_click, flash, 0.040) << "WAV click nearest to the flash at " << flash;
        // The pictures keep to the host's clock (the simulator keeps its
        // nominal rates by it): a flash picture comes up to a picture after
        // its mark and sits on a 20 ms grid.
        const double since_first = flash - flashes.front();
        EXPECT_NEAR(since_first, kEvery * std::round(since_first / kEvery), 0.050) << "flash at " << flash;
        worst_mp4 = std::max(worst_mp4, std::abs(click - flash));
        offsets_mp4.push_back(std::abs(click - flash));
        worst_wav = std::max(worst_wav, std::abs(wav_click - flash));
    }
    for (const std::vector<double>* sound : {&clicks, static_cast<const std::vector<double>*>(&wav_clicks)}) {
        for (double click : *sound) {
            if (!inside(click)) continue;
            EXPECT_NEAR(nearest(flashes, click), click, 0.040) << "flash nearest to the click at " << click;
        }
    }
    EXPECT_EQ(clicks.size(), flashes.size());
    EXPECT_EQ(wav.at.size(), flashes.size());
    RecordProperty("worst_mp4_offset_ms", std::to_string(worst_mp4 * 1000));
    RecordProperty("worst_wav_offset_ms", std::to_string(worst_wav * 1000));
    double median_mp4 = 0;
    if (!offsets_mp4.empty()) {
        std::nth_element(offsets_mp4.begin(), offsets_mp4.begin() + offsets_mp4.size() / 2, offsets_mp4.end());
        median_mp4 = offsets_mp4[offsets_mp4.size() / 2];
    }
    std::printf("%zu marks in %.0f s; worst offset: MP4 %.1f ms, WAV %.1f ms; median MP4 %.1f ms\n", flashes.size(),
                seconds, worst_mp4 * 1000, worst_wav * 1000, median_mp4 * 1000);
}

}  // namespace
}  // namespace varnwick
