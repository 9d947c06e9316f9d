// A recording's life: started, fed by the receivers without waiting,
// finished or dropped, falling behind, and started for a live session whose
// state may change while the encoder sets up.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "infra/live_record/recording.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;

std::vector<std::string> recording_folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ffmpeg's complaint, empty when the file decodes cleanly.
std::string decode_errors(const std::string& path, const std::string& scratch) {
    auto run = decode_whole(path, scratch);
    return run.exit_code == 0 ? run.err : "exit " + std::to_string(run.exit_code) + ": " + run.err;
}

// Half a second of live pushes as the receivers make them.
void push_live(RecordingSink& sink, std::size_t height, int pictures) {
    std::uint16_t sequence = 0;
    for (int i = 0; i < pictures; ++i) {
        auto picture = c64_picture(height, i);
        recording_push_video(sink, picture.pixels, picture.width, picture.height);
        for (int b = 0; b < 5; ++b) {
            auto block = tone_block(sequence);
            recording_push_audio(sink, block, sequence++);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct RecordingStandard {
    std::size_t height;
    std::uint32_t wav_rate;
};

class RecordingLife : public ::testing::TestWithParam<RecordingStandard> {};

TEST_P(RecordingLife, FinishedRecordingLeavesPlayableMp4AndLosslessWavAtTheDeviceRate) {
    test::TempFolder dir("recfin"), tools("recfintools");
    std::string mp4 = dir.path() + "/C64_2026-12-13_17-05-09.042.mp4";
    auto rec = recording_start(mp4, 384, GetParam().height, LiveClock::now(), true);
    ASSERT_TRUE(rec) << rec.error();
    push_live(*rec->sink(), GetParam().height, 25);
    EXPECT_FALSE(recording_is_finished(*rec));
    ASSERT_TRUE(recording_finish(*rec));
    EXPECT_TRUE(recording_is_finished(*rec));

    EXPECT_EQ(recording_folder_names(dir.path()),
              (std::vector<std::string>{"C64_2026-12-13_17-05-09.042.mp4", "C64_2026-12-13_17-05-09.042.wav"}));
    EXPECT_EQ(decode_errors(mp4, tools.path()), "");
    EXPECT_EQ(frame_times(mp4, "v", tools.path()).size(), 25u);
    std::string wav = slurp(dir.path() + "/C64_2026-12-13_17-05-09.042.wav");
    ASSERT_EQ(wav.size(), 80u + 125 * 768);
    std::uint32_t rate = 0;
    std::memcpy(&rate, wav.data() + 60, 4);
    EXPECT_EQ(rate, GetParam().wav_rate);
    auto last = tone_block(124);
    EXPECT_EQ(wav.substr(wav.size() - 768), std::string(last.begin(), last.end()));
}

TEST_P(RecordingLife, DroppedWithoutFinishStillCompletesBothFiles) {
    test::TempFolder dir("recdrop"), tools("recdroptools");
    std::string mp4 = dir.path() + "/dropped.mp4";
    {
        auto rec = recording_start(mp4, 384, GetParam().height, LiveClock::now(), true);
        ASSERT_TRUE(rec) << rec.error();
        push_live(*rec->sink(), GetParam().height, 5);
    }
    EXPECT_EQ(decode_errors(mp4, tools.path()), "");
    EXPECT_EQ(slurp(dir.path() + "/dropped.wav").size(), 80u + 25 * 768);
}

INSTANTIATE_TEST_SUITE_P(PalAndNtsc, RecordingLife,
                         ::testing::Values(RecordingStandard{272, 47983}, RecordingStandard{240, 47940}));

TEST(Recording, EncoderFallingBehindEndsItByItselfWithEverythingQueuedEncoded) {
    test::TempFolder dir("recslow"), tools("recslowtools");
    std::string mp4 = dir.path() + "/slow.mp4";
    auto rec = recording_start(mp4, 384, 272, LiveClock::now(), true);
    ASSERT_TRUE(rec) << rec.error();
    auto picture = c64_picture(272, 3);
    recording_push_video(*rec->sink(), picture.pixels, 384, 272);
    // Sound blocks as fast as this thread can make them: the worker, which
    // also writes each into the WAV, falls behind.
    auto block = tone_block(0);
    std::uint32_t pushed = 0;
    while (!recording_is_finished(*rec) && pushed < 5'000'000) {
        recording_push_audio(*rec->sink(), block, static_cast<std::uint16_t>(pushed++));
    }
    ASSERT_TRUE(recording_is_finished(*rec)) << "never fell behind";
    // Later pushes do nothing.
    recording_push_video(*rec->sink(), picture.pixels, 384, 272);
    auto result = recording_finish(*rec);
    ASSERT_FALSE(result);
    EXPECT_EQ(test::english(result.error()), "Recording stopped because the encoder could not keep up");
    EXPECT_TRUE(rec->fell_behind());
    EXPECT_EQ(decode_errors(mp4, tools.path()), "");
    EXPECT_EQ(frame_times(mp4, "v", tools.path()).size(), 1u);
    // Everything queued (the picture and a full queue of blocks) reached the WAV too.
    EXPECT_GE(slurp(dir.path() + "/slow.wav").size(), 80u + kRecordingQueueSoundBlocks * 768);
}

// The queue's bound is nearly two seconds of the stream, pictures and sound
// counted apart: a stretch of sound does not take the pictures' room.
TEST(RecordingQueue, HoldsNinetySixPicturesAndTheirSoundApart) {
    auto queue = make_recording_queue();
    const auto put = [&](bool picture) {
        RecordingItem item{LiveClock::now(), RecordingSound{}};
        if (picture) item.payload = RecordingPicture{};
        return queue.sender.try_put(std::move(item));
    };
    for (std::size_t i = 0; i < kRecordingQueueSoundBlocks; ++i) ASSERT_EQ(put(false), QueuePut::Queued) << i;
    EXPECT_EQ(put(false), QueuePut::Full);
    for (std::size_t i = 0; i < kRecordingQueuePictures; ++i) ASSERT_EQ(put(true), QueuePut::Queued) << i;
    EXPECT_EQ(put(true), QueuePut::Full);
    EXPECT_EQ(put(false), QueuePut::Full);
    // Taking the oldest (a sound block) makes room for one more block only.
    ASSERT_TRUE(queue.receiver.take().has_value());
    EXPECT_EQ(put(true), QueuePut::Full);
    EXPECT_EQ(put(false), QueuePut::Queued);
    queue.receiver.close();
    EXPECT_EQ(put(false), QueuePut::Closed);
}

// An encoder held up for a second and a half (a busy machine) finds that
// stretch of pictures and sound queued at once and catches up: the recording
// goes on, nothing lost.
TEST(Recording, EncoderHeldUpForASecondAndAHalfCatchesUp) {
    test::TempFolder dir("recheld"), tools("recheldtools");
    std::string mp4 = dir.path() + "/held.mp4";
    const auto start = LiveClock::now();
    auto rec = recording_start(mp4, 384, 272, start, true);
    ASSERT_TRUE(rec) << rec.error();
    // Made beforehand, so the pushes come as fast as a burst does.
    std::vector<RecordingPicture> pictures;
    std::vector<AudioBlockCopy> blocks;
    for (std::uint64_t i = 0; i < 75; ++i) pictures.push_back(c64_picture(272, i));
    for (std::uint64_t b = 0; b < 375; ++b) blocks.push_back(tone_block(b));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto at = start + std::chrono::milliseconds(20 * (i + 1));
        recording_push_video(*rec->sink(), pictures[i].pixels, 384, 272, at);
        for (std::size_t b = 5 * i; b < 5 * i + 5; ++b)
            recording_push_audio(*rec->sink(), blocks[b], static_cast<std::uint16_t>(b), at);
    }
    EXPECT_FALSE(recording_is_finished(*rec));
    const auto result = recording_finish(*rec);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(decode_errors(mp4, tools.path()), "");
    EXPECT_EQ(frame_times(mp4, "v", tools.path()).size(), 75u);
    EXPECT_EQ(slurp(dir.path() + "/held.wav").size(), 80u + 375 * 768);
}

TEST(Recording, SetUpFailuresLeaveWhatExistedAndNothingElse) {
    test::TempFolder dir("recfail");
    // The MP4 name taken: the encoder's set-up refuses it.
    std::ofstream(dir.path() + "/a.mp4") << "kept";
    auto taken = recording_start(dir.path() + "/a.mp4", 384, 272, LiveClock::now(), true);
    ASSERT_FALSE(taken);
    EXPECT_NE(test::english(taken.error()).find("/a.mp4"), std::string::npos) << taken.error();
    EXPECT_EQ(slurp(dir.path() + "/a.mp4"), "kept");
    // The WAV name taken: refused before any thread starts.
    std::ofstream(dir.path() + "/b.wav") << "kept too";
    auto wav_taken = recording_start(dir.path() + "/b.mp4", 384, 272, LiveClock::now(), true);
    ASSERT_FALSE(wav_taken);
    EXPECT_EQ(test::english(wav_taken.error()), dir.path() + "/b.wav already exists");
    EXPECT_EQ(recording_folder_names(dir.path()), (std::vector<std::string>{"a.mp4", "b.wav"}));
}

TEST(Recording, EncoderErrorClosesTheSinkAndDropsTheWav) {
    test::TempFolder dir("recerr");
    std::string mp4 = dir.path() + "/e.mp4";
    auto rec = recording_start(mp4, 384, 272, LiveClock::now(), true);
    ASSERT_TRUE(rec) << rec.error();
    auto ntsc = c64_picture(240, 0);
    recording_push_video(*rec->sink(), ntsc.pixels, 384, 240);
    // The worker ends; the next push finds its end gone and closes the sink.
    for (int i = 0; i < 500 && !recording_is_finished(*rec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        recording_push_video(*rec->sink(), ntsc.pixels, 384, 240);
    }
    EXPECT_TRUE(recording_is_finished(*rec));
    auto result = recording_finish(*rec);
    ASSERT_FALSE(result);
    EXPECT_EQ(test::english(result.error()), "Video standard changed during recording");
    EXPECT_FALSE(rec->fell_behind());
    EXPECT_EQ(recording_folder_names(dir.path()), std::vector<std::string>{"e.mp4"});
}

// A live session as the recording sees it: a lock, whether it is running,
// and the sink its receivers hold.
struct FakeLiveSession {
    std::mutex mutex;
    bool running = true;
    bool stops_during_set_up = false;
    std::shared_ptr<RecordingSink> attached;

    RecordingSessionSteps steps() {
        return RecordingSessionSteps{
            [this]() -> std::optional<RecordingError> {
                std::lock_guard lk(mutex);
                if (!running) return Message::outside("Waiting for live video and audio");
                // The window closes while the encoder sets up.
                if (stops_during_set_up) running = false;
                return std::nullopt;
            },
            [this](const std::shared_ptr<RecordingSink>& sink) -> std::optional<RecordingError> {
                std::lock_guard lk(mutex);
                if (!running) return Message::outside("Waiting for live video and audio");
                attached = sink;
                return std::nullopt;
            }};
    }
};

TEST(RecordingForSession, AttachedOnlyWhenTheSessionIsStillRunningAfterSetUp) {
    struct Case {
        const char* name;
        bool running;
        bool stops_during_set_up;
        bool starts;
    };
    const Case cases[] = {
        {"running throughout", true, false, true},
        {"not running", false, false, false},
        {"stopped during set-up", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir("recsess"), tools("recsesstools");
        std::string mp4 = dir.path() + "/s.mp4";
        FakeLiveSession session;
        session.running = c.running;
        session.stops_during_set_up = c.stops_during_set_up;
        auto rec = recording_start_for_session(session.steps(), mp4, 384, 272, true);
        ASSERT_EQ(bool(rec), c.starts);
        if (!c.starts) {
            EXPECT_EQ(test::english(rec.error()), "Waiting for live video and audio");
            EXPECT_EQ(session.attached, nullptr);
            EXPECT_TRUE(recording_folder_names(dir.path()).empty());
            continue;
        }
        ASSERT_EQ(session.attached, rec->sink());
        auto picture = c64_picture(272, 0);
        recording_push_video(*session.attached, picture.pixels, 384, 272);
        ASSERT_TRUE(recording_finish(*rec));
        EXPECT_EQ(frame_times(mp4, "v", tools.path()).size(), 1u);
    }
}

}  // namespace
}  // namespace varnwick
