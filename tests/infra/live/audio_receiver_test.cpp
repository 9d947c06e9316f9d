/*
 * Runs the audio receiver against a simulated device that loses, reorders and repeats packets, and
 * looks at the blocks it hands to a sink. The receiver opens its port first and the device is then
 * told to send there. After a stretch of sound and one pause, the sink is taken off and its blocks
 * are checked for order, content and the share of silence.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infra/live/audio_receiver.hpp"
#include "infra/live/live_test_sinks.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;
using varnwick::test::LiveCollectingSink;
using varnwick::test::UltimateSimulator;

namespace {

// Polls every 10 ms and gives up quietly at the limit. The status returned is read afresh, so
// after a timeout the caller's comparison fails and shows the kind that was there instead.
AudioStatus wait_for_audio_status(const AudioReceiver& r, AudioStatus::Kind kind, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (r.status().kind != kind && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return r.status();
}

// Through SDL's real (silent) output: blocks come out numbered without a
// gap, each either the device's block of that number or silence where the
// stream lost it; a pause turns the status to Stalled and back.
TEST(AudioReceiver, HandsOnEveryBlockInOrderWithSilenceForLostOnes) {
    test::live_use_silent_sound_driver();
    // Declared before the simulator, so the folder is removed after the simulator using it is
    // gone.
    test::TempFolder storage("live-audio");
    auto sim = UltimateSimulator::start(storage.path());
    ASSERT_TRUE(sim);
    sim->set_stream_knobs({{"loss", 0.03}, {"reorder", 0.03}, {"duplicate", 0.02}, {"foreign", 0.02},
                           {"wrong_size", 0.02}, {"seed", 3}});
    auto client = ultimate_client_new(sim->host(), sim->port(), "");
    ASSERT_TRUE(client.ok());
    auto started = audio_receiver_start("127.0.0.1", false, RepaintNotifier(), sdl_audio_backend());
    ASSERT_TRUE(started.ok()) << started.error();
    AudioReceiver& r = **started;
    auto sink = std::make_shared<LiveCollectingSink>();
    // Attached before the device is asked to send, so that the sink sees the sound from its first
    // block.
    r.set_replay(sink);
    EXPECT_EQ(r.status().kind, AudioStatus::Kind::Starting);
    ASSERT_TRUE(ultimate_stream_control(**client, "audio",
                                        stream_address_text(r.announced_address()) + ":" +
                                            std::to_string(r.announced_port()))
                    .ok());
    EXPECT_EQ(wait_for_audio_status(r, AudioStatus::Kind::Playing, 2s).kind, AudioStatus::Kind::Playing);
    std::this_thread::sleep_for(3s);

    sim->set_stream_knobs({{"pause", 2.6}});
    EXPECT_EQ(wait_for_audio_status(r, AudioStatus::Kind::Stalled, 4s).kind, AudioStatus::Kind::Stalled);
    EXPECT_EQ(wait_for_audio_status(r, AudioStatus::Kind::Playing, 4s).kind, AudioStatus::Kind::Playing);
    // Detached before the blocks are read, so that later sound does not go to the sink.
    r.set_replay(nullptr);

    const auto sound = sink->sound();
    ASSERT_GT(sound.size(), 500u);
    std::size_t silent = 0;
    std::size_t restarts = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (sound[i].silent) {
            ++silent;
        } else {
            EXPECT_TRUE(sound[i].matches) << "block " << sound[i].sequence;
        }
        // After the stall the order starts over at whatever comes next.
        if (i > 0 && sound[i].sequence != static_cast<std::uint16_t>(sound[i - 1].sequence + 1)) ++restarts;
    }
    // Numbers are compared in 16 bits, so 65535 followed by 0 is no restart. The single jump
    // allowed belongs to the pause above.
    EXPECT_LE(restarts, 1u);
    // Some silence proves that the losses really took place; less than a tenth shows that merely
    // reordered blocks were not replaced as well.
    EXPECT_GT(silent, 0u);
    EXPECT_LT(silent, sound.size() / 10);
}

}  // namespace
