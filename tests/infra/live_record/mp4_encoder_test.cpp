// The MP4 encoder judged by ffprobe and ffmpeg: what the file holds, that it
// decodes without error, that its time stamps run forward, that pictures
// come out close to what went in, and that sound and picture stay together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "infra/live_record/mp4_encoder.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;
using std::chrono::nanoseconds;

// The receivers as the encoder sees them: pictures at the device's picture
// rate and sound blocks at its sound rate, stamped with the host's clock,
// which runs `host_per_device` times as fast as the device's.
struct DeviceTimeline {
    std::size_t height = 272;
    double picture_rate = 50.12;
    double host_per_device = 1.0;
    LiveClock::time_point start{};

    LiveClock::time_point at(double device_seconds) const {
        return start + nanoseconds(static_cast<std::int64_t>(device_seconds * host_per_device * 1e9));
    }
    std::uint32_t sound_rate() const { return source_audio_rate(height); }
};

// The picture number drawn as bars in the top border.
std::uint64_t read_picture_number(const std::uint8_t* rgb) {
    std::uint64_t n = 0;
    for (std::size_t bar = 0; bar < 16; ++bar) {
        const std::uint8_t* p = rgb + (8 * 384 + 40 + bar * 20) * 3;
        if (p[0] > 128) n |= std::uint64_t{1} << bar;
    }
    return n;
}

struct Mp4StandardCase {
    const char* name;
    std::size_t height;
    double picture_rate;
    const char* frame_rate;
};

class Mp4Standards : public ::testing::TestWithParam<Mp4StandardCase> {};

TEST_P(Mp4Standards, FileHoldsH264AndAacThatDecodeCleanlyWithRisingTimesAndFaithfulPictures) {
    const auto& c = GetParam();
    test::TempFolder dir("mp4std");
    std::string path = dir.path() + "/C64_Запись 🎮.mp4";
    DeviceTimeline tl{c.height, c.picture_rate, 1.0, LiveClock::now()};
    auto writer = Mp4Writer::open(path, 384, c.height, tl.sound_rate(), tl.start);
    ASSERT_TRUE(writer) << writer.error();

    // Three seconds; the sound pauses for 600 ms in the middle (the device
    // sent nothing), and a few blocks are lost on the way.
    const double seconds = 3.0;
    double block_period = double(kAudioBlockFrames) / tl.sound_rate();
    std::uint64_t picture = 0, block = 0;
    std::uint16_t sequence = 100;
    while (true) {
        double next_picture = (picture + 1) / tl.picture_rate;
        double next_block = (block + 1) * block_period;
        if (std::min(next_picture, next_block) > seconds) break;
        if (next_picture <= next_block) {
            ASSERT_TRUE((*writer)->write({tl.at(next_picture), c64_picture(c.height, picture)}));
            ++picture;
        } else {
            bool paused = next_block > 1.2 && next_block < 1.8;
            bool lost = block % 97 == 13;
            if (!paused && !lost) {
                ASSERT_TRUE((*writer)->write({tl.at(next_block), RecordingSound{tone_block(block), sequence}}));
            }
            if (!paused) ++sequence;
            ++block;
        }
    }
    ASSERT_TRUE((*writer)->finish());
    writer.value().reset();

    auto streams = ffprobe_streams(path, dir.path());
    ASSERT_EQ(streams["streams"].size(), 2u) << streams.dump();
    for (const auto& s : streams["streams"]) {
        if (s["codec_type"] == "video") {
            EXPECT_EQ(s["codec_name"], "h264");
            EXPECT_EQ(s["width"], 384);
            EXPECT_EQ(s["height"], static_cast<int>(c.height));
            EXPECT_EQ(s["r_frame_rate"], c.frame_rate);
        } else {
            EXPECT_EQ(s["codec_name"], "aac");
            EXPECT_EQ(s["sample_rate"], "48000");
            EXPECT_EQ(s["channels"], 2);
        }
    }
    auto decode = decode_whole(path, dir.path());
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");

    auto video_times = frame_times(path, "v", dir.path());
    auto sound_times = frame_times(path, "a", dir.path());
    // One picture a slot, the device's few extra or missing ones aside.
    EXPECT_NEAR(double(video_times.size()), seconds * c.picture_rate, seconds * 0.5);
    EXPECT_TRUE(std::adjacent_find(video_times.begin(), video_times.end(), std::greater_equal<>()) ==
                video_times.end());
    // The sound runs on without a jump: the pause is silence on the line.
    ASSERT_GT(sound_times.size(), 100u);
    for (std::size_t i = 1; i < sound_times.size(); ++i) {
        ASSERT_NEAR(sound_times[i] - sound_times[i - 1], 1024.0 / 48000, 1e-4) << "at sound frame " << i;
    }
    EXPECT_NEAR(sound_times.back() + 1024.0 / 48000, seconds, 0.05);

    // Pictures from the middle of a second onwards, against their references.
    std::string rgb = decoded_rgb(path, dir.path());
    std::size_t frame_bytes = 384 * c.height * 3;
    ASSERT_EQ(rgb.size(), video_times.size() * frame_bytes);
    for (std::size_t i : {video_times.size() / 2, video_times.size() - 5}) {
        const auto* got = reinterpret_cast<const std::uint8_t*>(rgb.data()) + i * frame_bytes;
        std::uint64_t number = read_picture_number(got);
        ASSERT_LT(number, picture);
        auto reference = c64_picture(c.height, number).pixels;
        EXPECT_GE(psnr({got, frame_bytes}, reference), 35.0) << "picture " << number;
        // Shown from when it began: its arrival less one picture time.
        double began = (number + 1) / c.picture_rate - 1.0 / (c.height == 240 ? 60 : 50);
        EXPECT_NEAR(video_times[i], began, 0.0101) << "picture " << number;
    }
}

INSTANTIATE_TEST_SUITE_P(PalAndNtsc, Mp4Standards,
                         ::testing::Values(Mp4StandardCase{"Pal", 272, 50.12, "50/1"},
                                           Mp4StandardCase{"Ntsc", 240, 59.83, "60/1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4Writer, ExistingFileIsNeverReplaced) {
    test::TempFolder dir("mp4keep");
    std::string path = dir.path() + "/taken.mp4";
    std::ofstream(path) << "someone's film";
    auto writer = Mp4Writer::open(path, 384, 272, kPalAudioRate, LiveClock::now());
    ASSERT_FALSE(writer);
    EXPECT_NE(test::english(writer.error()).find(path), std::string::npos) << writer.error();
    EXPECT_EQ(slurp(path), "someone's film");
}

TEST(Mp4Writer, PictureOfAnotherStandardEndsTheRecordingWithAFileThatStillPlays) {
    test::TempFolder dir("mp4std2");
    std::string path = dir.path() + "/switch.mp4";
    auto start = LiveClock::now();
    auto writer = Mp4Writer::open(path, 384, 272, kPalAudioRate, start);
    ASSERT_TRUE(writer) << writer.error();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE((*writer)->write({start + std::chrono::milliseconds(20 * i), c64_picture(272, i)}));
    auto refused = (*writer)->write({start + std::chrono::milliseconds(200), c64_picture(240, 10)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(test::english(refused.error()), "Video standard changed during recording");
    ASSERT_TRUE((*writer)->finish());
    EXPECT_EQ(frame_times(path, "v", dir.path()).size(), 10u);
}

// Pictures that came only for every other slot (a busy machine, a short
// recording): the file's picture times are the slots and its decoding
// times strictly increase, and the file decodes without a complaint.
TEST(Mp4Writer, PicturesInEveryOtherSlotKeepStrictlyIncreasingTimes) {
    test::TempFolder dir("mp4gaps");
    std::string path = dir.path() + "/gaps.mp4";
    auto start = LiveClock::now();
    auto writer = Mp4Writer::open(path, 384, 272, kPalAudioRate, start);
    ASSERT_TRUE(writer) << writer.error();
    const std::vector<std::int64_t> slots{0, 2, 4, 5, 6};
    // Each picture arrives a picture time after its slot began.
    for (std::int64_t slot : slots)
        ASSERT_TRUE((*writer)->write(
            {start + std::chrono::milliseconds(20 * (slot + 1)), c64_picture(272, static_cast<std::uint64_t>(slot))}));
    ASSERT_TRUE((*writer)->finish());
    writer.value().reset();

    const auto times = frame_times(path, "v", dir.path());
    ASSERT_EQ(times.size(), slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_NEAR(times[i], 0.02 * double(slots[i]), 1e-3);
    const auto packets = run_tool(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=dts", "-of", "csv=p=0", path},
        dir.path());
    std::vector<long> dts;
    std::istringstream lines(packets.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) dts.push_back(std::stol(line));
    ASSERT_EQ(dts.size(), slots.size()) << packets.out;
    EXPECT_TRUE(std::adjacent_find(dts.begin(), dts.end(), std::greater_equal<>()) == dts.end()) << packets.out;
    const auto decode = decode_whole(path, dir.path());
    EXPECT_EQ(decode.exit_code, 0);
    EXPECT_EQ(decode.err, "");
}

// Sound blocks can only come late, never early: the first ones held up
// 60 ms (a busy machine as the recording starts) and a 100 ms stall whose
// blocks then arrive all at once, the click among them. Every block keeps
// its place after the one before: no silence, nothing left out, the click
// with its flash.
TEST(Mp4Writer, SoundHeldUpOnTheWayKeepsItsPlaceAndAllItsBlocks) {
    test::TempFolder dir("mp4late");
    std::string path = dir.path() + "/late.mp4";
    DeviceTimeline tl{272, 50.12, 1.0, LiveClock::now()};
    auto writer = Mp4Writer::open(path, 384, 272, tl.sound_rate(), tl.start);
    ASSERT_TRUE(writer) << writer.error();

    const double seconds = 3.0, mark = 2.0;
    const double block_period = double(kAudioBlockFrames) / tl.sound_rate();
    RecordingPicture calm = c64_picture(272, 1);
    RecordingPicture flash{std::vector<std::uint8_t>(384 * 272 * 3, 0xEF), 384, 272};
    std::vector<std::pair<double, RecordingItem>> arrivals;
    for (std::uint64_t p = 0; p / tl.picture_rate < seconds; ++p) {
        const double shown = p / tl.picture_rate;
        const bool flashing = shown >= mark && shown < mark + 0.06;
        const double arrival = shown + 1 / tl.picture_rate;
        arrivals.push_back({arrival, {tl.at(arrival), flashing ? flash : calm}});
    }
    std::size_t blocks = 0;
    for (; blocks * block_period < seconds; ++blocks) {
        const double played = blocks * block_period;
        AudioBlockCopy samples = tone_block(blocks, 1500);
        if (played >= mark && played < mark + block_period) samples.fill(0x70);  // the click
        double arrival = played + block_period;
        if (arrival < 0.06) arrival = 0.06;
        if (arrival >= mark - 0.05 && arrival < mark + 0.05) arrival = mark + 0.05;
        arrivals.push_back({arrival, {tl.at(arrival), RecordingSound{samples, static_cast<std::uint16_t>(blocks)}}});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [arrival, item] : arrivals) ASSERT_TRUE((*writer)->write(item));
    ASSERT_TRUE((*writer)->finish());
    writer.value().reset();

    const std::vector<double> flashes = flash_times(path, dir.path());
    const auto sound = decoded_sound(path, dir.path());
    std::vector<double> clicks;
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        const double t = double(i / 2) / 48000;
        if (std::abs(sound[i]) > 20000 && (clicks.empty() || t - clicks.back() > 1)) clicks.push_back(t);
    }
    ASSERT_EQ(flashes.size(), 1u);
    ASSERT_EQ(clicks.size(), 1u);
    // The click where the device played it; its picture began up to a
    // picture later.
    EXPECT_NEAR(clicks[0], mark, 0.003);
    EXPECT_NEAR(flashes[0], clicks[0], 0.025);
    // No stretch of 5 ms without the tone in the sound (the encoder's own
    // start and end aside).
    const std::size_t window = 240, frames = sound.size() / 2;
    std::size_t quiet = 0;
    for (std::size_t f = 4800; f + 4800 < frames; ++f) {
        quiet = std::abs(sound[2 * f]) < 200 ? quiet + 1 : 0;
        ASSERT_LT(quiet, window) << "silence ending at " << double(f) / 48000 << " s";
    }
    EXPECT_NEAR(double(frames) / 48000, blocks * block_period, 2 * 1024.0 / 48000);
}

// The device restarting its stream numbers the sound afresh (the receiver
// then starts over without silence): the sound runs on where the numbers
// jumped, and the file is as long as the blocks that came.
TEST(Mp4Writer, NumberingThatStartsOverAddsNoSilence) {
    test::TempFolder dir("mp4restart");
    const std::string path = dir.path() + "/restart.mp4";
    DeviceTimeline tl{272, 50.12, 1.0, LiveClock::now()};
    auto writer = Mp4Writer::open(path, 384, 272, tl.sound_rate(), tl.start);
    ASSERT_TRUE(writer) << writer.error();
    const double seconds = 2.0;
    const double block_period = double(kAudioBlockFrames) / tl.sound_rate();
    std::vector<std::pair<double, RecordingItem>> arrivals;
    for (std::uint64_t p = 0; p / tl.picture_rate < seconds; ++p) {
        const double arrival = (p + 1) / tl.picture_rate;
        arrivals.push_back({arrival, {tl.at(arrival), c64_picture(272, p)}});
    }
    std::size_t blocks = 0;
    for (; blocks * block_period < seconds; ++blocks) {
        // Twice the numbers start over: 20,000 ahead, then back at 5.
        const std::uint16_t number = blocks < 150 ? static_cast<std::uint16_t>(100 + blocks)
                                     : blocks < 300 ? static_cast<std::uint16_t>(20100 + blocks)
                                                    : static_cast<std::uint16_t>(5 + blocks);
        const double arrival = (blocks + 1) * block_period;
        arrivals.push_back({arrival, {tl.at(arrival), RecordingSound{tone_block(blocks, 1500), number}}});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [arrival, item] : arrivals) ASSERT_TRUE((*writer)->write(item));
    ASSERT_TRUE((*writer)->finish());
    writer.value().reset();

    const auto sound = decoded_sound(path, dir.path());
    const std::size_t window = 240, frames = sound.size() / 2;
    std::size_t quiet = 0;
    for (std::size_t f = 4800; f + 4800 < frames; ++f) {
        quiet = std::abs(sound[2 * f]) < 200 ? quiet + 1 : 0;
        ASSERT_LT(quiet, window) << "silence ending at " << double(f) / 48000 << " s";
    }
    EXPECT_NEAR(double(frames) / 48000, blocks * block_period, 2 * 1024.0 / 48000);
}

// A flash with a click every 5 s of device time, for a minute, with the
// device's clock running fast or slow against the host's (0.4 %: the drift
// of ten minutes at 0.04 %, more than two clocks' crystals differ), 2 % of
// pictures and sound blocks lost, and sound arriving now and then in bursts
// (the receiver's reordering holds blocks back): the flash and the click
// stay within 40 ms of each other in the file.
struct Mp4DriftCase {
    const char* name;
    double host_per_device;
};

class Mp4Sync : public ::testing::TestWithParam<Mp4DriftCase> {};

TEST_P(Mp4Sync, FlashAndClickStayTogether) {
    test::TempFolder dir("mp4sync");
    std::string path = dir.path() + "/sync.mp4";
    DeviceTimeline tl{272, 50.12, GetParam().host_per_device, LiveClock::now()};
    auto writer = Mp4Writer::open(path, 384, 272, tl.sound_rate(), tl.start);
    ASSERT_TRUE(writer) << writer.error();

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> chance(0, 1);
    const double seconds = 60.0;
    const double period = 5.0;
    double block_period = double(kAudioBlockFrames) / tl.sound_rate();
    RecordingPicture calm = c64_picture(272, 1);
    RecordingPicture flash{std::vector<std::uint8_t>(384 * 272 * 3, 0xEF), 384, 272};
    std::uint64_t picture = 0, block = 0;
    std::uint16_t sequence = 0;
    std::vector<RecordingItem> held;  // sound blocks held back for a burst
    while (true) {
        double picture_time = picture / tl.picture_rate;  // when the picture was shown
        double block_time = block * block_period;         // when the block's first sample played
        if (std::min(picture_time, block_time) > seconds) break;
        if (picture_time <= block_time) {
            double in_period = std::fmod(picture_time, period);
            bool flashing = picture_time > 1 && in_period < 0.06;
            if (flashing || chance(rng) > 0.02) {
                // Pictures arrive one picture time after they began, give or take the network.
                double arrival = picture_time + 1 / tl.picture_rate + chance(rng) * 0.004;
                ASSERT_TRUE((*writer)->write({tl.at(arrival), flashing ? flash : calm}));
            }
            ++picture;
        } else {
            double in_period = std::fmod(block_time, period);
            bool click = block_time > 1 && in_period < block_period;
            AudioBlockCopy samples = tone_block(block, 1500);
            if (click) samples.fill(0x70);  // 0x7070 on both channels
            double arrival = block_time + block_period + chance(rng) * 0.002;
            if (click || chance(rng) > 0.02) {
                held.push_back({tl.at(arrival), RecordingSound{samples, sequence}});
                // Now and then three blocks wait for a missing one and come together.
                if (held.size() >= 4 || chance(rng) > 0.05) {
                    for (auto& h : held) {
                        h.timestamp = tl.at(arrival);
                        ASSERT_TRUE((*writer)->write(h));
                    }
                    held.clear();
                }
            }
            ++sequence;
            ++block;
        }
    }
    ASSERT_TRUE((*writer)->finish());
    writer.value().reset();

    const std::vector<double> flashes = flash_times(path, dir.path());
    auto sound = decoded_sound(path, dir.path());
    std::vector<double> clicks;
    for (std::size_t i = 0; i < sound.size(); i += 2) {
        double t = double(i / 2) / 48000;
        if (std::abs(sound[i]) > 20000 && (clicks.empty() || t - clicks.back() > 1)) clicks.push_back(t);
    }
    ASSERT_GE(flashes.size(), 11u);
    ASSERT_EQ(flashes.size(), clicks.size());
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        EXPECT_NEAR(flashes[i], clicks[i], 0.040)
            << "flash " << i << " at " << flashes[i] << ", click at " << clicks[i];
        // And both where the host's clock puts them.
        EXPECT_NEAR(flashes[i], tl.host_per_device * 5.0 * (i + 1), 0.035);
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceClock, Mp4Sync,
                         ::testing::Values(Mp4DriftCase{"Fast", 1.0 / 1.004}, Mp4DriftCase{"Slow", 1.004},
                                           Mp4DriftCase{"Even", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnwick
