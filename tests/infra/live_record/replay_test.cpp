// The replay buffer's rules and the replay save: the files it leaves, what
// happens without a picture, and that it never replaces or leaves partial
// output behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "domain/language.hpp"
#include "infra/live_record/replay_save.hpp"
#include "infra/worker_hooks.hpp"
#include "platform/crash_log.hpp"
#include "live_record_tools.hpp"
#include "support/fresh_process.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;
using std::chrono::milliseconds;

// The clock is set through a plain function pointer, which can carry no state, so the time it
// reports lives in this global. It stands still until a test moves it, which makes ages exact to
// the nanosecond.
LiveClock::time_point g_replay_test_now{};
LiveClock::time_point replay_test_clock() { return g_replay_test_now; }

// Directory iteration has no specified order, so the names are sorted to compare equal to the
// lists written in the tests, which must be in sorted order too.
std::vector<std::string> replay_folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Drives the buffer through the same push functions a receiver would use, on a clock the test
// controls. SetUp restarts that clock for each test, so a time moved by an earlier one does not
// carry over.
class ReplayBufferRules : public ::testing::Test {
protected:
    void SetUp() override {
        g_replay_test_now = LiveClock::now();
        buffer.set_clock(&replay_test_clock);
    }
    // The sequence number also picks the tone, so blocks pushed with different numbers are told
    // apart by both.
    void sound(std::uint16_t seq) { replay_push_audio(buffer, tone_block(seq), seq); }
    void picture(std::size_t height, std::uint64_t n = 0) { replay_push_video(buffer, c64_packed_picture(height, n)); }
    ReplayBuffer buffer;
};

// Follows one buffer through its states: sound alone or a picture alone gives no snapshot, and
// both together do. A picture of another height starts the buffer again from that picture.
TEST_F(ReplayBufferRules, SoundBeforeTheFirstPictureAndAStandardSwitchEmptyIt) {
    sound(1);
    sound(2);
    EXPECT_EQ(test::english(replay_snapshot(buffer).error()), "Waiting for replay picture and sound");
    picture(272);
    EXPECT_EQ(buffer.entry_count(), 1u);  // the two blocks went with the first picture
    EXPECT_EQ(test::english(replay_snapshot(buffer).error()), "Waiting for replay picture and sound");
    sound(3);
    picture(272, 1);
    ASSERT_TRUE(replay_snapshot(buffer));
    EXPECT_EQ(replay_snapshot(buffer)->size(), 3u);
    // A packed picture takes half a byte per pixel: 384 x 272 / 2 = 52224 bytes, and 384 x 240 / 2
    // = 46080 for the shorter standard. A sound block is 768 bytes, so the sum here is 105216.
    EXPECT_EQ(buffer.total_bytes(), 2 * 52224u + 768);
    picture(240);  // NTSC now
    EXPECT_EQ(buffer.entry_count(), 1u);
    EXPECT_EQ(buffer.total_bytes(), 46080u);
}

TEST_F(ReplayBufferRules, KeepsThirtySecondsAndAtMostOneHundredMebibytes) {
    picture(272);
    auto first = g_replay_test_now;
    g_replay_test_now = first + std::chrono::seconds(30);
    sound(1);
    EXPECT_EQ(buffer.entry_count(), 2u);  // exactly 30 s old still stays
    // The picture is now 30 s and 1 ns old and the sound 1 ns. Dropping the picture leaves sound
    // alone, which is not enough for a snapshot.
    g_replay_test_now += std::chrono::nanoseconds(1);
    ASSERT_FALSE(replay_snapshot(buffer));  // the picture aged out
    EXPECT_EQ(buffer.entry_count(), 1u);

    // Young pictures beyond the byte limit push out the oldest.
    for (int i = 0; i < 2100; ++i) picture(272, i);
    // The clock does not move during the pushes, so age removes nothing here and the byte limit
    // alone decides. With 100 MiB, 104857600 / 52224 rounds down to 2007 pictures, fewer than the
    // 2100 pushed. The older sound block must be gone as well for the count to match.
    EXPECT_LE(buffer.total_bytes(), kReplayMaxBytes);
    EXPECT_EQ(buffer.entry_count(), kReplayMaxBytes / 52224);
}

// A replay of `seconds` at PAL rates, sound first when asked.
ReplaySnapshot make_replay(double seconds, bool sound_first) {
    // The entries are built directly, without a buffer, so their being stamped from 40 s ago does
    // not age them out.
    ReplaySnapshot snap;
    auto start = LiveClock::now() - std::chrono::seconds(40);
    auto at = [&](double s) { return start + std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9)); };
    double block_period = 192.0 / kPalAudioRate;
    std::uint64_t p = 0, b = 0;
    // With sound first, pictures begin half a second in. A block lasts about 4 ms (192 samples),
    // so some 125 blocks come before the first picture.
    double offset = sound_first ? 0.5 : 0.0;
    while (true) {
        double tp = offset + p / 50.12, tb = b * block_period;
        // Merges the two streams in time order. Once the earlier of the two next times is past the
        // end, both are, so neither stream is cut short. At equal times the picture goes first, as
        // at zero when sound does not lead.
        if (std::min(tp, tb) > seconds) break;
        if (tp <= tb) {
            snap.push_back({at(tp), std::make_shared<const ReplaySample>(ReplayPicture{c64_packed_picture(272, p)})});
            ++p;
        } else {
            snap.push_back({at(tb), std::make_shared<const ReplaySample>(
                                        ReplaySound{tone_block(b), static_cast<std::uint16_t>(b)})});
            ++b;
        }
    }
    return snap;
}

Picture small_capture() {
    // Width and height differ so that swapping them would show in the PNG's reported size. Each
    // fourth byte is alpha, kept opaque; the others vary, wrapping at 256.
    Picture p = Picture::blank(4, 3);
    for (std::size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 9);
    return p;
}

// Holds one output folder and the paths a save may leave there. The repaint callback keeps a
// pointer to the fixture, so a save has to end before the test does.
struct ReplaySaveFixture : public ::testing::Test {
    // Runs the save as the live screen does: its own thread, the picture
    // arriving on the channel (or not), the outcome collected by polling.
    std::string run_save(const ReplaySnapshot& snap, std::optional<ReplayPictureResult> picture, bool lossless,
                         milliseconds wait = milliseconds(5000), Language language = Language::English) {
        auto channel = make_channel<ReplayPictureResult>();
        ReplaySaveJob job;
        job.snapshot = snap;
        job.output_path = output;
        job.lossless_audio = lossless;
        job.request_repaint = [this] { ++repaints; };
        job.picture = std::move(channel.receiver);
        job.picture_wait = wait;
        auto run = live_screen_spawn_replay_save(std::move(job));
        EXPECT_TRUE(run);
        std::optional<ReplaySaveRun> running(std::move(run).value());
        // Sent after the save has started, as a late paint would be. With no picture the sender
        // still lives until this function returns, so the save meets a silent channel and not a
        // closed one.
        if (picture) channel.sender.send(std::move(*picture));
        std::optional<Message> message;
        // Polls every 10 ms for up to about a minute. Collecting the outcome also empties the
        // optional, which is checked below; running out of polls gives "no outcome", which matches
        // no expected text.
        for (int i = 0; i < 6000 && !message; ++i) {
            message = live_replay_save_result(running);
            if (!message) std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_FALSE(running.has_value());
        return message ? word(language, *message) : std::string("no outcome");
    }

    test::TempFolder dir{"replay"};
    // Scratch space for the checking tools, kept apart so that their files do not appear in the
    // listings of the output folder.
    test::TempFolder tools{"replaytools"};
    std::string output = dir.path() + "/C64_Replay_2026-12-13_17-05-09.042.mp4";
    std::string png_path = dir.path() + "/C64_Replay_2026-12-13_17-05-09.042.png";
    std::string wav_path = dir.path() + "/C64_Replay_2026-12-13_17-05-09.042.wav";
    // Atomic because the save's thread raises it while the test's thread reads it.
    std::atomic<int> repaints{0};
};

TEST_F(ReplaySaveFixture, SavesMp4PngAndWavSideBySideWithTheTimelineFromTheOldestEntry) {
    auto snap = make_replay(3.0, true);
    EXPECT_EQ(run_save(snap, small_capture(), true), "Replay and PNG saved: " + output);
    EXPECT_EQ(replay_folder_names(dir.path()), (std::vector<std::string>{"C64_Replay_2026-12-13_17-05-09.042.mp4",
                                                                         "C64_Replay_2026-12-13_17-05-09.042.png",
                                                                         "C64_Replay_2026-12-13_17-05-09.042.wav"}));
    EXPECT_EQ(repaints.load(), 1);
    auto video = frame_times(output, "v", tools.path());
    ASSERT_FALSE(video.empty());
    // The tolerance is just over one picture period (about 20 ms), since a picture may land on a
    // neighbouring frame time. Sound starts the timeline, so its first time must be zero.
    EXPECT_NEAR(video.front(), 0.5, 0.021);  // the sound came first
    EXPECT_NEAR(frame_times(output, "a", tools.path()).front(), 0.0, 1e-9);
    std::size_t blocks = 0;
    for (const auto& e : snap) blocks += std::holds_alternative<ReplaySound>(*e.sample);
    // An 80-byte header, then 768 bytes for each sound block in the snapshot: no block may be lost
    // or padded.
    EXPECT_EQ(slurp(wav_path).size(), 80 + 768 * blocks);
    auto identify = run_tool({"identify", "-format", "%m %w %h", png_path}, tools.path());
    EXPECT_EQ(identify.out, "PNG 4 3");
}

TEST_F(ReplaySaveFixture, WithoutAPictureTheReplayIsStillSavedAndThePngIsSaidToBeMissing) {
    struct Case {
        const char* name;
        std::optional<ReplayPictureResult> picture;
        std::string reason;
    };
    // Three ways to end up without a PNG: nothing arrives, an error arrives, or a picture arrives
    // whose 5 x 5 size has no pixels behind it. Each reason must reach the end of the message.
    const Case cases[] = {
        {"no paint within the wait", std::nullopt, "Could not capture the replay screenshot"},
        {"capture failed", ReplayPictureResult(std::string("Framebuffer incomplete")), "Framebuffer incomplete"},
        {"picture cannot be encoded", ReplayPictureResult(Picture{5, 5, {}}),
         "The pixel count does not match the picture size"},
    };
    auto snap = make_replay(1.0, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's files, because a save fails when its final name is taken.
        // Removing a file that is not there, as in the first round, is no error.
        std::filesystem::remove(output);
        std::filesystem::remove(wav_path);
        EXPECT_EQ(run_save(snap, c.picture, true, milliseconds(200)),
                  "Replay saved without PNG: " + output + ". " + c.reason);
        EXPECT_EQ(replay_folder_names(dir.path()),
                  (std::vector<std::string>{"C64_Replay_2026-12-13_17-05-09.042.mp4",
                                            "C64_Replay_2026-12-13_17-05-09.042.wav"}));
        auto decode = decode_whole(output, tools.path());
        EXPECT_EQ(decode.exit_code, 0);
    }
    std::filesystem::remove(output);
    std::filesystem::remove(wav_path);
    // Both the sentence and the reason inside it must come out in the chosen language.
    EXPECT_EQ(run_save(snap, std::nullopt, true, milliseconds(50), Language::Russian),
              "Повтор сохранён без снимка: " + output + ". Не удалось снять снимок повтора");
}

// A fault in the save thread goes to the crash log, and the user reads that
// the replay failed (a frame is asked for, as when the save ends). Run in a
// process of its own: the crash log's hooks stay installed.
TEST_F(ReplaySaveFixture, DISABLED_AFaultInTheThreadReachesTheCrashLogAndTheUser) {
    const std::string log = tools.path() + "/crash.log";
    install_crash_log(log);
    install_worker_hooks();
    auto channel = make_channel<ReplayPictureResult>();
    ReplaySaveJob job;
    job.snapshot = make_replay(1.0, false);
    job.output_path = output;
    job.request_repaint = [this] {
        // The first repaint request throws inside the save's thread, standing in for a fault
        // there. The second, made after the fault was caught, goes through, hence the count of two
        // below.
        if (++repaints == 1) throw std::runtime_error("the encoder's thread pool broke");
    };
    job.picture = std::move(channel.receiver);
    job.picture_wait = milliseconds(0);
    auto run = live_screen_spawn_replay_save(std::move(job));
    ASSERT_TRUE(run);
    std::optional<ReplaySaveRun> running(std::move(run).value());
    std::optional<Message> message;
    for (int i = 0; i < 6000 && !message; ++i) {
        message = live_replay_save_result(running);
        if (!message) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(test::english(message), "Replay failed: Internal error: the encoder's thread pool broke");
    EXPECT_EQ(repaints.load(), 2);
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("fault in thread ultimate-save-replay:\nthe encoder's thread pool broke"),
              std::string::npos)
        << written;
}

// GoogleTest skips names starting with DISABLED_ in a normal run, so this test starts that case by
// itself in a fresh process and shows its output if it fails.
TEST(ReplaySaveFault, ReachesTheCrashLogAndTheUser) {
    std::string out;
    EXPECT_TRUE(test::case_passes_alone("ReplaySaveFixture.DISABLED_AFaultInTheThreadReachesTheCrashLogAndTheUser", "",
                                        out))
        << out;
}

// The folder must hold just the older MP4, unchanged: a PNG or WAV from the failed save would show
// in the listing.
TEST_F(ReplaySaveFixture, FinalNameTakenFailsAndRemovesWhatThisSavePlaced) {
    std::ofstream(output) << "an older replay";
    auto message = run_save(make_replay(1.0, false), small_capture(), true);
    EXPECT_TRUE(message.starts_with("Replay failed: ")) << message;
    EXPECT_EQ(replay_folder_names(dir.path()), std::vector<std::string>{"C64_Replay_2026-12-13_17-05-09.042.mp4"});
    EXPECT_EQ(slurp(output), "an older replay");
}

// A usable screenshot is sent, yet no PNG may remain, since a replay without pictures fails as a
// whole.
TEST_F(ReplaySaveFixture, SnapshotWithoutPicturesFailsLeavingNothing) {
    ReplaySnapshot sound_only;
    for (std::uint16_t i = 0; i < 10; ++i) {
        sound_only.push_back({LiveClock::now(), std::make_shared<const ReplaySample>(ReplaySound{tone_block(i), i})});
    }
    EXPECT_EQ(run_save(sound_only, small_capture(), false, milliseconds(5000), Language::Russian),
              "Ошибка повтора: В повторе нет кадров");
    EXPECT_TRUE(replay_folder_names(dir.path()).empty());
}

}  // namespace
}  // namespace varnwick
