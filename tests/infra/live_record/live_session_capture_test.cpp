// A live session against the simulated device feeding a real recording and
// the replay buffer: what lands in the MP4, the WAV and the replay files when
// the stream loses and reorders packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "domain/language.hpp"
#include "infra/live/live_test_sinks.hpp"
#include "infra/live_record/live_capture_adapters.hpp"
#include "infra/live_record/replay_save.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"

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
    const auto decode = run_tool({"ffmpeg", "-v", "error", "-xerror", "-i", mp4, "-f", "null", "-"}, scratch);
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
    set_language(Language::English);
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
    const std::string mp4 = capture.path() + "/live.mp4";
    auto recording = recording_start_for_session(session, mp4, shown->width, shown->height, true);
    ASSERT_TRUE(recording) << recording.error();
    const auto recording_began = std::chrono::steady_clock::now();

    std::this_thread::sleep_for(5s);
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
    std::optional<std::string> saved;
    ASSERT_TRUE(capture_eventually([&] { return (saved = live_replay_save_result(running)).has_value(); }, 30s));
    EXPECT_EQ(*saved, "Replay and PNG saved: " + replay_mp4);

    std::this_thread::sleep_until(recording_began + 10s);
    session.stop_recording();
    ASSERT_TRUE(recording_finish(*recording));
    session.stop_and_join();
    EXPECT_EQ(session.phase(), (LivePhase{LivePhase::Kind::Stopped, {}}));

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

}  // namespace
}  // namespace varnwick
