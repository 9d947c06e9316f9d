/*
 * Runs whole live sessions, video and audio together, against a simulated Ultimate and checks them
 * from both ends: the phase and audio status the session reports, and the stream requests the
 * device logged. A session works in the background, so tests poll for a state before taking the
 * next step. The video is started before the audio, and the audio is stopped before the video.
 * Trouble with the sound alone leaves the session running while its watchdog tries again, whereas
 * a refused video start or a failed stop request ends it as failed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "infra/live/live_session.hpp"
#include "infra/live/live_test_sinks.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;
using varnwick::test::LiveCollectingSink;
using varnwick::test::UltimateSimulator;

namespace {

// One simulator for the suite; every test gets its own client (the live
// preview lock is the client's) and clean knobs, faults and log.
class LiveSessionOnSimulator : public test::SimulatorSuite {
protected:
    // This hides the base suite's function of the same name, so that one has to be called here or
    // no simulator would be started.
    static void SetUpTestSuite() {
        test::live_use_silent_sound_driver();
        SimulatorSuite::SetUpTestSuite();
    }
    void SetUp() override {
        SimulatorSuite::SetUp();
        // A fatal failure in the base SetUp merely returns from that function; without this check
        // the next line could use a simulator that is not there.
        if (HasFatalFailure()) return;
        sim_->set_stream_knobs(nullptr);
    }

    // Uses the test's one client, so two sessions started in the same test compete for the same
    // preview lock. A refused start is recorded as a failure and gives null.
    std::unique_ptr<LiveSession> start(LiveAudioStart audio = live_default_audio_start()) {
        auto s = live_session_start(client_, "127.0.0.1", RepaintNotifier(), std::move(audio));
        EXPECT_TRUE(s.ok());
        return s.ok() ? std::move(*s) : nullptr;
    }

    template <class Pred>
    // The bounds only stop a hung wait: a loaded machine runs these slowly.
    static bool eventually(Pred pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tried before the clock is looked at, so it runs at least once and gets
        // a last chance after the final sleep. It may run many times, so it must bear being
        // repeated.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The stream requests the device saw, in order: "video:start 127.0.0.1",
    // "audio:stop", …
    static std::vector<std::string> stream_requests() {
        std::vector<std::string> out;
        for (const auto& e : sim_->log()) {
            const std::string path = e["path"];
            if (path.rfind("/v1/streams/", 0) != 0) continue;
            // Cuts off the 12 characters of "/v1/streams/", so that "/v1/streams/video:start"
            // becomes "video:start".
            std::string line = path.substr(12);
            if (e["query"].contains("ip")) {
                const std::string ip = e["query"]["ip"];
                // A group's last two numbers follow the port.
                line += " " + (ip.rfind("239.255.", 0) == 0 ? std::string("239.255") : ip.substr(0, ip.find(':')));
            }
            out.push_back(line);
        }
        return out;
    }

    static AudioStatus::Kind audio_kind(const LiveSession& s) { return s.audio_status().kind; }

};


TEST_F(LiveSessionOnSimulator, RunsBothStreamsIntoTheSinksAndStopsThemOnTheDevice) {
    auto s = start();
    ASSERT_TRUE(s);
    // Recording needs both streams, so right after the start it is refused. The same check
    // succeeds further down, once a picture and sound have come through.
    EXPECT_EQ(test::english(s->recording_ready().error()), "Waiting for live video and audio");
    ASSERT_TRUE(eventually([&] { return s->phase().kind == LivePhase::Kind::Running; }, 30s));
    EXPECT_FALSE(s->is_multicast());
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s))
        << s->audio_status().text;
    ASSERT_TRUE(eventually([&] { return s->take_frame().has_value(); }, 30s));

    auto replay = std::make_shared<LiveCollectingSink>();
    s->set_replay(replay);
    auto recording = std::make_shared<LiveCollectingSink>();
    ASSERT_TRUE(s->recording_ready().ok());
    ASSERT_TRUE(s->attach_recording(recording).ok());
    // More than half a second of both streams reaches both sinks (waited
    // for: a busy machine may take longer to deliver it).
    EXPECT_TRUE(eventually(
        [&] {
            return recording->rgb_pictures() > 30u && recording->sound().size() > 150u &&
                   replay->packed_pictures() > 30u && replay->sound().size() > 150u;
        },
        30s))
        << recording->rgb_pictures() << " pictures, " << recording->sound().size() << " blocks";
    // The count is taken after the recording is stopped and compared again when the session has
    // ended: no picture may reach the sink in between.
    s->stop_recording();
    const std::size_t recorded = recording->rgb_pictures();

    s->stop_and_join();
    EXPECT_EQ(s->phase().kind, LivePhase::Kind::Stopped);
    EXPECT_TRUE(s->phase().text.empty());
    EXPECT_EQ(recording->rgb_pictures(), recorded);
    // A recording set up while the session ended is refused when attached.
    auto late = s->attach_recording(std::make_shared<LiveCollectingSink>());
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(test::english(late.error()), "Waiting for live video and audio");
    EXPECT_EQ(stream_requests(), (std::vector<std::string>{"video:start 127.0.0.1", "audio:start 127.0.0.1",
                                                           "audio:stop", "video:stop"}));
    // The log shows what was asked of the device; this shows that it really has no target left for
    // either stream.
    const auto streams = sim_->streams();
    EXPECT_TRUE(streams["video"]["target"].is_null());
    EXPECT_TRUE(streams["audio"]["target"].is_null());
}

TEST_F(LiveSessionOnSimulator, SwitchesToMulticastWhenTheDeviceCannotReachTheComputer) {
    sim_->set_stream_knobs({{"unicast_refused", true}});
    auto s = start();
    // Running is reached although the first video start was refused, since the session asks again
    // with a multicast group.
    ASSERT_TRUE(eventually([&] { return s->phase().kind == LivePhase::Kind::Running; }, 30s));
    EXPECT_TRUE(s->is_multicast());
    ASSERT_TRUE(eventually([&] { return s->take_frame().has_value(); }, 30s));
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    s->stop_and_join();
    // The audio goes to its group at once.
    EXPECT_EQ(stream_requests(), (std::vector<std::string>{"video:start 127.0.0.1", "video:start 239.255",
                                                           "audio:start 239.255", "audio:stop", "video:stop"}));
}

TEST_F(LiveSessionOnSimulator, FailsWithoutRetryOnOtherRefusals) {
    struct Refusal {
        int status;
        const char* body;
    };
    // Three near misses of the refusal that leads to multicast: a second error beside it, other
    // letter case, and another status. After each one the log must hold the single video start,
    // with no second attempt and no audio.
    for (const Refusal r : {Refusal{404, R"({"errors": ["Network Host Resolve Error", "Other"]})"},
                            Refusal{404, R"({"errors": ["network host resolve error"]})"},
                            Refusal{400, R"({"errors": ["Network Host Resolve Error"]})"}}) {
        // Every round compares the whole log, so requests of the round before must not be in it.
        sim_->clear_log();
        sim_->add_fault({{"path", "/v1/streams/video"}, {"kind", "raw"}, {"status", r.status}, {"body", r.body}});
        auto c = ultimate_client_new(sim_->host(), sim_->port(), "");
        auto s = live_session_start(*c, "127.0.0.1", RepaintNotifier(), live_default_audio_start());
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(eventually([&] { return (*s)->phase().kind == LivePhase::Kind::Failed; }, 30s)) << r.body;
        EXPECT_EQ(stream_requests(), std::vector<std::string>{"video:start 127.0.0.1"}) << r.body;
    }
}

TEST_F(LiveSessionOnSimulator, OneDeviceHasOneLivePreview) {
    auto first = start();
    // Waiting here settles which of the two sessions holds the device before the second one asks
    // for it.
    ASSERT_TRUE(eventually([&] { return first->phase().kind == LivePhase::Kind::Running; }, 30s));
    auto second = start();
    ASSERT_TRUE(eventually([&] { return second->phase().kind == LivePhase::Kind::Failed; }, 30s));
    EXPECT_EQ(test::english(second->phase().text), "A live preview is already using this Ultimate.");
    // The refused session must not have disturbed the one that was there first.
    EXPECT_EQ(first->phase().kind, LivePhase::Kind::Running);
    first->stop_and_join();
}

TEST_F(LiveSessionOnSimulator, AStopWhileTheVideoStartIsUnderWayStopsTheVideoOnly) {
    sim_->add_fault({{"path", "/v1/streams/video:start"}, {"kind", "delay_head"}, {"seconds", 1}});
    auto s = start();
    // The answer to the video start is held back for a second, so after 300 ms the request is
    // still under way when the stop comes.
    std::this_thread::sleep_for(300ms);
    s->stop();
    // stop only asks for the end and returns at once; stop_and_join then waits until the phase is
    // final.
    EXPECT_EQ(s->phase().kind, LivePhase::Kind::Stopping);
    s->stop_and_join();
    EXPECT_EQ(s->phase().kind, LivePhase::Kind::Stopped);
    EXPECT_TRUE(s->phase().text.empty());
    // The device did receive the video start, so it must be told to stop. The audio was never
    // requested and needs no stop. A stop asked for by the user leaves no error text.
    EXPECT_EQ(stream_requests(), (std::vector<std::string>{"video:start 127.0.0.1", "video:stop"}));
}

TEST_F(LiveSessionOnSimulator, AFailedStopRequestFailsTheSession) {
    auto s = start();
    // The sound has to be playing first, or there would be no audio stop for the device to refuse.
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    sim_->add_fault({{"path", "/v1/streams/audio:stop"}, {"kind", "raw"}, {"status", 500},
                     {"body", R"({"errors": ["Busy"]})"}});
    s->stop_and_join();
    ASSERT_EQ(s->phase().kind, LivePhase::Kind::Failed);
    EXPECT_EQ(test::english(s->phase().text).rfind("Could not confirm stopping the Ultimate audio stream: ", 0), 0u) << s->phase().text;
    // The refused audio stop must not keep the session from stopping the video too.
    EXPECT_EQ(stream_requests().back(), "video:stop");
}

TEST_F(LiveSessionOnSimulator, ADroppedSessionStillStopsTheStreamsOnTheDevice) {
    {
        auto s = start();
        ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    }
    // The log is checked for being empty first, because back() on an empty vector is undefined.
    EXPECT_TRUE(eventually([&] { return !stream_requests().empty() && stream_requests().back() == "video:stop"; }, 30s));
    // The device logs the stop before its answer reaches the thread, which
    // lets go of the device only then; once it has, a new preview may start.
    EXPECT_TRUE(eventually(
        [&] {
            // Only a probe: a lock obtained here is released again when the lambda returns,
            // leaving the device free for the session started below.
            std::unique_lock<std::mutex> free(client_->live_preview(), std::try_to_lock);
            return free.owns_lock();
        },
        30s));
    auto next = start();
    EXPECT_TRUE(eventually([&] { return next->phase().kind == LivePhase::Kind::Running; }, 30s));
    next->stop_and_join();
}

// An audio start that fails until `fail_until` attempts were made, then
// opens SDL's output as the program does.
LiveAudioStart audio_start_failing(std::shared_ptr<std::atomic<int>> attempts, int fail_until) {
    auto real = live_default_audio_start();
    // Everything is captured by copy, so the starter can outlive this call. The counter is shared
    // through its pointer, which lets the test read it after handing the starter to a session, and
    // is atomic because the session may call from its own thread. With fail_until 1, attempt 1
    // fails and attempt 2 opens the real output.
    return [=](std::string_view host, bool multicast, RepaintNotifier repaint)
               -> Result<std::unique_ptr<AudioReceiver>, Message> {
        if (++*attempts <= fail_until) return Message::outside("No default audio output device is available.");
        return real(host, multicast, std::move(repaint));
    };
}

TEST_F(LiveSessionOnSimulator, TheWatchdogRetriesSoundThatCouldNotStart) {
    auto attempts = std::make_shared<std::atomic<int>>(0);
    auto s = start(audio_start_failing(attempts, 1));
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Failed; }, 30s));
    EXPECT_EQ(test::english(s->audio_status().text), "No default audio output device is available.");
    // Failed sound does not fail the session: the video goes on, but a recording is still refused
    // because it needs both.
    EXPECT_EQ(s->phase().kind, LivePhase::Kind::Running);
    EXPECT_EQ(test::english(s->recording_ready().error()), "Waiting for live video and audio");
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    // One failed attempt and one that worked; a higher count would mean that the watchdog
    // restarted sound that was already playing.
    EXPECT_EQ(attempts->load(), 2);
    s->stop_and_join();
}

TEST_F(LiveSessionOnSimulator, TheWatchdogRestartsSoundThatStalled) {
    auto s = start();
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    // Long enough for the watchdog to step in. The receiver's own test pauses for 2.6 seconds,
    // after which the sound resumes without a restart.
    sim_->set_stream_knobs({{"pause", 4.5}});
    // Any other kind will do, since the status passes through several on the way and polling may
    // miss one.
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) != AudioStatus::Kind::Playing; }, 30s));
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    s->stop_and_join();
    // One stop before the restart, one at the end.
    const auto requests = stream_requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "audio:start 127.0.0.1"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "audio:stop"), 2);
}

TEST_F(LiveSessionOnSimulator, ARestartAskedTwiceRunsOnce) {
    auto s = start();
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    s->restart_audio();
    s->restart_audio();
    // The request itself sets the status, before any restart has run. The wait below can therefore
    // not be satisfied by the old sound.
    EXPECT_EQ(audio_kind(*s), AudioStatus::Kind::Starting);
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    s->stop_and_join();
    const auto requests = stream_requests();
    // The first start and one restart; a second restart would make it three.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "audio:start 127.0.0.1"), 2);
}

}  // namespace

namespace {

// A sound output that can be unplugged and plugged back: while plugged its
// own thread asks for 480 frames every 10 ms, as a device does.
class UnpluggableSoundOutput final : public AudioBackend {
public:
    // Atomic because the test's thread changes it while the stream's thread and the session read
    // it.
    std::atomic<bool> plugged{true};

    Result<std::unique_ptr<AudioStream>, std::string> open_default(AudioFill fill) override {
        // The audio library's words when its device is gone.
        if (!plugged) {
            return std::string(
                "Cannot open the audio output device: The requested device is no longer available. For example, it "
                "has been unplugged.");
        }
        // The stream opens idle; its thread begins with start.
        return std::unique_ptr<AudioStream>(std::make_unique<Stream>(this, std::move(fill)));
    }

private:
    class Stream final : public AudioStream {
    public:
        // Keeps a plain pointer to the output, which must therefore outlive its streams.
        Stream(UnpluggableSoundOutput* owner, AudioFill fill) : owner_(owner), fill_(std::move(fill)) {}
        ~Stream() override {
            // The thread calls fill_ and reads stop_, so it has to end before the members go.
            // Destroying a std::thread that is still joinable would end the program; one that was
            // never started is not joinable and is skipped.
            stop_ = true;
            if (thread_.joinable()) thread_.join();
        }
        OutputFormat format() const override { return {48000, 2, SampleFormat::I16}; }
        Result<void, std::string> start() override {
            thread_ = std::thread([this] {
                // 480 frames of two 16-bit samples, 1920 bytes. Asked for every 10 ms, that comes
                // to the 48000 frames a second that format() promises, or slightly fewer, as the
                // fill takes time too.
                std::vector<std::uint8_t> buffer(480 * 4);
                // Unplugging ends the thread for good. Plugging back in does not revive this
                // stream, so sound returns only through a newly opened one.
                while (!stop_ && owner_->plugged) {
                    fill_(buffer);
                    std::this_thread::sleep_for(10ms);
                }
            });
            return {};
        }
        bool lost() const override { return !owner_->plugged; }

    private:
        UnpluggableSoundOutput* owner_;
        AudioFill fill_;
        std::thread thread_;
        std::atomic<bool> stop_{false};
    };
};

TEST_F(LiveSessionOnSimulator, SoundComesBackWhenItsDeviceReturns) {
    auto output = std::make_shared<UnpluggableSoundOutput>();
    // The starter holds its own share of the output, so the backend stays alive for every restart
    // that uses it.
    auto s = start([output](std::string_view host, bool multicast, RepaintNotifier repaint) {
        return audio_receiver_start(host, multicast, std::move(repaint), output);
    });
    ASSERT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    output->plugged = false;
    // The first of two messages: this one comes from the stream that was playing when its device
    // vanished.
    ASSERT_TRUE(eventually(
        [&] {
            const AudioStatus a = s->audio_status();
            return a.kind == AudioStatus::Kind::Failed &&
                   test::english(a.text) == "Audio playback failed: The requested device is no longer available. For example, it "
                             "has been unplugged.";
        },
        30s));
    // The watchdog tries again; the device is still gone.
    ASSERT_TRUE(eventually(
        [&] {
            // These words come from open_default, so seeing them proves that a new attempt was
            // made while the device was away.
            return test::english(s->audio_status().text) ==
                   "Cannot open the audio output device: The requested device is no longer available. For example, "
                   "it has been unplugged.";
        },
        30s));
    output->plugged = true;
    // No call from the test asks for this restart; a later attempt of the watchdog finds the
    // device back.
    EXPECT_TRUE(eventually([&] { return audio_kind(*s) == AudioStatus::Kind::Playing; }, 30s));
    EXPECT_EQ(s->phase().kind, LivePhase::Kind::Running);
    s->stop_and_join();
}

}  // namespace
