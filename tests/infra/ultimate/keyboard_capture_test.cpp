/*
 * Runs keyboard captures against the simulated device and judges them by the requests it logged
 * and by its held_keys state. A test starts a capture, queues events with keyboard_capture_send
 * and waits until the expected number of requests is logged, because sending only queues them.
 * keyboard_capture_finish then ends the capture, after which the status and the log can be
 * compared. Keys not confirmed as released stay in client_->held_keys(), which outlives a capture
 * and is taken up by the next one on the same client.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "infra/ultimate/keyboard_capture.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

using CapturedKeys = std::vector<std::string>;

C64KeyEvent key_press(CapturedKeys k) { return {KeyTransition::Press, std::move(k)}; }
C64KeyEvent key_release(CapturedKeys k) { return {KeyTransition::Release, std::move(k)}; }
C64KeyEvent key_tap(CapturedKeys k) { return {KeyTransition::Tap, std::move(k)}; }

// One keyboard request as the device saw it.
struct SeenInput {
    // In seconds; the spacing checks compare differences of it with values such as 0.040.
    double t;
    std::string transition;
    // Keys of the first event only; the events count shows whether the request carried more.
    CapturedKeys keys;
    std::size_t events;
};

class KeyboardCaptureOnDevice : public test::SimulatorSuite {
protected:
    void SetUp() override {
        SimulatorSuite::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // set_state would run on a simulator that may not be there.
        if (HasFatalFailure()) return;
        sim_->set_state({{"held_keys", nlohmann::json::array()}});
    }
    // Gives null after a failed start, which is why each test asserts the pointer before using it.
    // The callback refers to this fixture, so a capture must be finished before the test ends.
    std::unique_ptr<KeyboardCapture> start() {
        auto capture = keyboard_capture_start(client_, [this] { ++repaints_; });
        EXPECT_TRUE(capture.ok());
        return capture.ok() ? std::move(capture).value() : nullptr;
    }
    // Each request's first event; every request is checked to carry at most
    // 8 keys per event.
    std::vector<SeenInput> inputs() {
        std::vector<SeenInput> seen;
        for (const auto& e : sim_->log()) {
            // Other requests, such as a power-off, are skipped here, so this list can be shorter
            // than the simulator's log.
            if (e["target"] != "/v1/machine:input") continue;
            const auto& events = e["json"]["events"];
            for (const auto& ev : events) EXPECT_LE(ev["input"].size(), 8u);
            seen.push_back({e["t"].get<double>(), events[0]["transition"].get<std::string>(),
                            events[0]["input"].get<CapturedKeys>(), events.size()});
        }
        return seen;
    }
    // Counts requests, not events, and gives up silently after 800 rounds of 25 ms, about 20 s;
    // the size checks that follow then report the shortfall. A logged request may still be waiting
    // for its reply.
    void wait_for_inputs(std::size_t n) {
        // Generous for loaded machines; returns as soon as they arrived.
        for (int i = 0; i < 800 && inputs().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    // Atomic because the capture's worker calls back on its own thread.
    std::atomic<int> repaints_{0};
};

TEST_F(KeyboardCaptureOnDevice, BurstArrivesAsPairsAtTheScanSpacing) {
    auto capture = start();
    ASSERT_TRUE(capture);
    std::vector<CapturedKeys> typed = {{"1"}, {"0"}, {"space"}, {"p"}, {"r"}, {"i"}, {"n"}, {"t"}, {"left_shift", "2"},
                               {"h"}, {"i"}, {"left_shift", "2"}, {"return"}};
    // All 26 events are queued without a pause, so the gaps measured below come from the capture
    // and not from the typing.
    for (const auto& k : typed) {
        ASSERT_TRUE(keyboard_capture_send(*capture, key_press(k)).ok());
        ASSERT_TRUE(keyboard_capture_send(*capture, key_release(k)).ok());
    }
    // Finishing drops what is still queued, so all 26 requests must have gone out first.
    wait_for_inputs(typed.size() * 2);
    keyboard_capture_finish(*capture);
    EXPECT_EQ(keyboard_capture_status(*capture).kind, KeyboardCaptureStateKind::Stopped);
    EXPECT_EQ(repaints_, 1);

    auto seen = inputs();
    ASSERT_EQ(seen.size(), typed.size() * 2) << "nothing is merged, nothing left to release";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].events, 1u);
        EXPECT_EQ(seen[i].transition, i % 2 == 0 ? "press" : "release") << i;
        EXPECT_EQ(seen[i].keys, typed[i / 2]) << i;
        if (i == 0) continue;
        double gap = seen[i].t - seen[i - 1].t;
        // Odd requests are releases, at least 40 ms after their press; even ones are the next
        // press, at least 22 ms after the release. The 13 keys thus take at least 13 * 40 + 12 *
        // 22 = 784 ms.
        EXPECT_GE(gap, i % 2 == 1 ? 0.040 : 0.022) << "request " << i;
    }
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
}

TEST_F(KeyboardCaptureOnDevice, ClearAndCloseLeaveNoKeyHeld) {
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"left_shift", "a"})).ok());
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"left_shift", "b"})).ok());
    wait_for_inputs(2);
    EXPECT_EQ(sim_->state()["held_keys"], nlohmann::json({"left_shift", "a", "b"}));
    // Esc or focus loss.
    keyboard_capture_clear(*capture);
    // The third request is the single release that clearing sends for all three keys. The capture
    // stays active, so the ctrl press below is still accepted.
    wait_for_inputs(3);
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
    EXPECT_EQ(keyboard_capture_status(*capture).kind, KeyboardCaptureStateKind::Active);

    // Closing the window with a key down.
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"ctrl"})).ok());
    wait_for_inputs(4);
    keyboard_capture_finish(*capture);
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
    auto seen = inputs();
    // Two presses, the release from clearing, the ctrl press and the release from finishing.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].keys, CapturedKeys{"b"}) << "a key already down is not pressed again";
    EXPECT_EQ(seen[2].transition, "release");
    EXPECT_EQ(seen[2].keys, (CapturedKeys{"left_shift", "a", "b"}));
    EXPECT_EQ(seen[4].keys, CapturedKeys{"ctrl"});
}

TEST_F(KeyboardCaptureOnDevice, ReleasesOnlyWhatIsDown) {
    auto capture = start();
    ASSERT_TRUE(capture);
    for (auto e : {key_press({"left_shift", "a"}), key_press({"left_shift", "b"}), key_release({"left_shift", "a"}),
                   key_release({"x"}), key_release({"b"})})
        ASSERT_TRUE(keyboard_capture_send(*capture, e).ok());
    // Five events give four requests, because "x" was never down. After the last one nothing is
    // held, so finishing adds no release.
    wait_for_inputs(4);
    keyboard_capture_finish(*capture);
    auto seen = inputs();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].keys, CapturedKeys{"b"});
    EXPECT_EQ(seen[2].keys, (CapturedKeys{"left_shift", "a"}));
    EXPECT_EQ(seen[3].keys, CapturedKeys{"b"});
    // The release of "x" sent nothing but still kept its 22 ms.
    EXPECT_GE(seen[3].t - seen[2].t, 0.044);
}

TEST_F(KeyboardCaptureOnDevice, ElevenHeldKeysGoInOneRequestOfTwoEvents) {
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"a", "b", "c", "d", "e", "f", "g", "h"})).ok());
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"i", "j", "k"})).ok());
    wait_for_inputs(2);
    keyboard_capture_finish(*capture);
    auto log = sim_->log();
    // Two presses and one release. The 11 held keys exceed the limit of 8 per event, so they are
    // split into 8 and 3, in the order they were pressed.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2]["json"], nlohmann::json::parse(R"({"events":[
        {"input":["a","b","c","d","e","f","g","h"],"kind":"keyboard","transition":"release"},
        {"input":["i","j","k"],"kind":"keyboard","transition":"release"}]})"));
}

// One event for the parameterized test, and whether the capture should take it.
struct RefusedCase {
    C64KeyEvent event;
    bool accepted;
};

class KeyboardCaptureRefusals : public KeyboardCaptureOnDevice, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(KeyboardCaptureRefusals, RefusedEventStopsTheCapture) {
    auto capture = start();
    ASSERT_TRUE(capture);
    // A key is held before the event under test, so a refusal also has to prove that it releases
    // what was down.
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"left_shift"})).ok());
    auto r = keyboard_capture_send(*capture, GetParam().event);
    if (GetParam().accepted) {
        EXPECT_TRUE(r.ok()) << r.error();
        keyboard_capture_finish(*capture);
        EXPECT_EQ(keyboard_capture_status(*capture).kind, KeyboardCaptureStateKind::Stopped);
        return;
    }
    EXPECT_EQ(test::english(r.error()), "Unsupported C64 keyboard input.");
    // The tap is valid in itself; it is turned down because the refused event has already ended
    // the capture.
    EXPECT_EQ(test::english(keyboard_capture_send(*capture, key_tap({"a"})).error()), "C64 keyboard capture is inactive.");
    // Finishing a failed capture must keep the Failed state and its first message, not replace
    // them with Stopped.
    keyboard_capture_finish(*capture);
    auto state = keyboard_capture_status(*capture);
    EXPECT_EQ(state.kind, KeyboardCaptureStateKind::Failed);
    EXPECT_EQ(test::english(state.failure), "Unsupported C64 keyboard input.");
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
}

// Accepted are "restore" tapped alone and exactly eight keys. Refused are "restore" pressed or
// combined with another key, nine keys, no keys, a repeated key, an upper-case name and the
// unknown name "enter"; the tests above use "return".
INSTANTIATE_TEST_SUITE_P(
    Events, KeyboardCaptureRefusals,
    ::testing::Values(RefusedCase{key_tap({"restore"}), true},
                      RefusedCase{key_press({"a", "b", "c", "d", "e", "f", "g", "h"}), true},
                      RefusedCase{key_press({"restore"}), false}, RefusedCase{key_tap({"restore", "a"}), false},
                      RefusedCase{key_press({"a", "b", "c", "d", "e", "f", "g", "h", "i"}), false},
                      RefusedCase{key_press({}), false}, RefusedCase{key_tap({"a", "a"}), false},
                      RefusedCase{key_tap({"A"}), false}, RefusedCase{key_tap({"enter"}), false}));

TEST_F(KeyboardCaptureOnDevice, SecondCaptureOnTheDeviceFailsWhileTheFirstWorks) {
    auto first = start();
    ASSERT_TRUE(first);
    // The first capture holds the device once its first key went out.
    ASSERT_TRUE(keyboard_capture_send(*first, key_tap({"q"})).ok());
    wait_for_inputs(1);
    // Starting succeeds even though the device is taken. The conflict shows only later as a Failed
    // state, so the loop below polls for it for up to about 2 s.
    auto second = start();
    ASSERT_TRUE(second);
    for (int i = 0; i < 200 && keyboard_capture_status(*second).kind == KeyboardCaptureStateKind::Active; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Its worker calls back once more after storing the state.
    keyboard_capture_finish(*second);
    auto state = keyboard_capture_status(*second);
    EXPECT_EQ(state.kind, KeyboardCaptureStateKind::Failed);
    EXPECT_EQ(test::english(state.failure), "Another keyboard capture is active on this Ultimate.");
    ASSERT_TRUE(keyboard_capture_send(*first, key_tap({"a"})).ok());
    wait_for_inputs(2);
    keyboard_capture_finish(*first);
    EXPECT_EQ(keyboard_capture_status(*first).kind, KeyboardCaptureStateKind::Stopped);
    // Only the two taps of the first capture; the second one sent nothing, not even a release.
    EXPECT_EQ(inputs().size(), 2u);
}

TEST_F(KeyboardCaptureOnDevice, QueueOverflowStopsAndReleases) {
    // The device stalls on the first press; the interface keeps typing.
    sim_->add_fault({{"path", "/v1/machine:input"}, {"kind", "delay_head"}, {"seconds", 1}});
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"left_shift"})).ok());
    wait_for_inputs(1);  // the press is on the wire
    std::string refusal;
    // The limit of the queue is not assumed: taps are added until one is refused, 200 at most. The
    // worker is held up by the stalled press meanwhile, so the queue can only grow.
    for (int i = 0; i < 200 && refusal.empty(); ++i) {
        auto r = keyboard_capture_send(*capture, key_tap({"a"}));
        if (!r.ok()) refusal = test::english(r.error());
    }
    EXPECT_EQ(refusal, "C64 keyboard input could not keep up. Capture stopped.");
    keyboard_capture_finish(*capture);
    auto state = keyboard_capture_status(*capture);
    EXPECT_EQ(state.kind, KeyboardCaptureStateKind::Failed);
    EXPECT_EQ(test::english(state.failure), "C64 keyboard input could not keep up. Capture stopped.");
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
    auto seen = inputs();
    ASSERT_EQ(seen.size(), 2u) << "queued taps are dropped, the held shift released";
    EXPECT_EQ(seen[1].transition, "release");
}

TEST_F(KeyboardCaptureOnDevice, PressThatTimesOutIsReleasedLater) {
    auto capture = start();
    ASSERT_TRUE(capture);
    // The 4 s delay outlasts the client's timeout, so the client cannot know whether the press
    // took effect. The keys count as held and a release is sent for them.
    sim_->add_fault({{"path", "/v1/machine:input"}, {"kind", "delay_head"}, {"seconds", 4}});
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"commodore", "run_stop"})).ok());
    wait_for_inputs(1);  // finishing earlier would drop the queued press
    keyboard_capture_finish(*capture);
    auto state = keyboard_capture_status(*capture);
    EXPECT_EQ(state.kind, KeyboardCaptureStateKind::Failed);
    EXPECT_EQ(test::english(state.failure), "Ultimate HTTP request failed: timeout: global");
    auto seen = inputs();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].transition, "release");
    EXPECT_EQ(seen[1].keys, (CapturedKeys{"commodore", "run_stop"}));
    // The release was confirmed, so nothing is left over for a later capture.
    EXPECT_TRUE(client_->held_keys().keys.empty());
    // The slow device carries the press out after the release; let it, so
    // that the next case starts from a quiet device.
    for (int i = 0; i < 200 && sim_->state()["held_keys"].empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

TEST_F(KeyboardCaptureOnDevice, FailedFinalReleaseIsTriedAgainByTheNextCapture) {
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"ctrl"})).ok());
    wait_for_inputs(1);
    // The press of "a" fails by the device's own errors, then the release.
    sim_->add_fault({{"path", "/v1/machine:input"}, {"kind", "raw"}, {"status", 400}, {"body", R"({"errors":["busy"]})"},
                     {"times", 2}});
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"a"})).ok());
    // The ctrl press, the refused press of "a" and the refused release; the last two use up the
    // fault's two replies.
    wait_for_inputs(3);
    keyboard_capture_finish(*capture);
    auto state = keyboard_capture_status(*capture);
    // One message carries both failures, the one that stopped the capture first and the one from
    // the release after it.
    EXPECT_EQ(test::english(state.failure), "Ultimate (HTTP 400): busy Could not confirm releasing C64 keys: Ultimate (HTTP 400): busy");
    // Unlike a press that timed out, one answered with an error is known not to have happened, so
    // "a" is not in the list.
    EXPECT_EQ(client_->held_keys().keys, CapturedKeys{"ctrl"}) << "a press refused by the device holds nothing";

    auto next = start();
    ASSERT_TRUE(next);
    // No event was sent to this capture, so the fourth request can only be the release left over
    // from the first.
    keyboard_capture_finish(*next);
    EXPECT_EQ(keyboard_capture_status(*next).kind, KeyboardCaptureStateKind::Stopped);
    auto seen = inputs();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].transition, "release");
    EXPECT_EQ(seen[3].keys, CapturedKeys{"ctrl"});
    EXPECT_TRUE(sim_->state()["held_keys"].empty());
}

TEST_F(KeyboardCaptureOnDevice, CaptureFinishedBeforePowerOffReleasesFirst) {
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_TRUE(keyboard_capture_send(*capture, key_press({"left_shift", "run_stop"})).ok());
    wait_for_inputs(1);
    // The control task takes the capture over and ends it before switching
    // the machine off.
    keyboard_capture_finish(*capture);
    auto off = ultimate_machine_action(*client_, MachineAction::PowerOff);
    ASSERT_TRUE(off.ok()) << off.error();
    auto log = sim_->log();
    // The press, the release and the power-off, in that order; a power-off sent first would have
    // been found at index 1.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1]["json"]["events"][0]["transition"], "release");
    EXPECT_EQ(log[2]["target"], "/v1/machine:poweroff");
    EXPECT_TRUE(client_->held_keys().keys.empty());
}

TEST(KeyboardEventsJson, MembersInNameOrderWithoutSpace) {
    // Compared as text, because parsed JSON would hide the order of members and any spaces. The
    // keys keep the order they were given in.
    EXPECT_EQ(keyboard_events_json({{KeyTransition::Press, {"left_shift", "a"}}}),
              R"({"events":[{"input":["left_shift","a"],"kind":"keyboard","transition":"press"}]})");
}

}  // namespace
