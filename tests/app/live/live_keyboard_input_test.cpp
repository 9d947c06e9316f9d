// Typing on the simulated C64 through the live view's keyboard: the window's
// input frames go in, the device's keyboard requests come out.
#include <nlohmann/json.hpp>

#include "app/live/live_keyboard_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

struct LiveSeenKeys {
    std::string transition;
    C64Keys keys;
    friend bool operator==(const LiveSeenKeys&, const LiveSeenKeys&) = default;
};

std::ostream& operator<<(std::ostream& out, const LiveSeenKeys& seen) {
    out << seen.transition << ":";
    for (const auto& k : seen.keys) out << " " << k;
    return out;
}

KeyEvent live_key(Key key, bool pressed, Modifiers mods = {}) {
    KeyEvent e;
    e.key = key;
    e.physical = key;
    e.pressed = pressed;
    e.mods = mods;
    return e;
}

class LiveKeyboardOnDevice : public test::SimulatorSuite {
public:
    void SetUp() override {
        SimulatorSuite::SetUp();
        if (HasFatalFailure()) return;
        sim_->set_state({{"held_keys", nlohmann::json::array()}});
        device_.client = client_;
        device_.repaint = [] {};
        keyboard_start_capture(input_, true, device_);
        ASSERT_TRUE(input_.capture != nullptr);
        // The capture's worker reports Active right away; the next frame takes the keyboard.
        keyboard_start_capture(input_, true, device_);
        ASSERT_TRUE(keyboard_is_on(input_));
    }
    void TearDown() override { keyboard_release(input_); }

    // One frame through the keyboard; returns what stayed for the application.
    std::vector<InputEvent> frame(std::vector<InputEvent> events, bool focused = true) {
        InputFrame f;
        f.events = std::move(events);
        keyboard_map_pc_event(input_, f, focused);
        return f.events;
    }
    // A key as the window system delivers it: the press, its text, the release.
    void type(Key key, std::string text, Modifiers mods = {}) {
        frame({live_key(key, true, mods), TextEvent{std::move(text)}});
        frame({live_key(key, false, mods)});
    }

    std::vector<LiveSeenKeys> seen(std::size_t at_least) {
        std::vector<LiveSeenKeys> out;
        for (int i = 0; i < 800; ++i) {
            out.clear();
            for (const auto& e : sim_->log()) {
                if (e["target"] != "/v1/machine:input") continue;
                for (const auto& ev : e["json"]["events"]) {
                    out.push_back({ev["transition"].get<std::string>(), ev["input"].get<C64Keys>()});
                }
            }
            if (out.size() >= at_least) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return out;
    }
    // The keys the device holds down, once it holds `count` of them (or the
    // last answer when it never does).
    nlohmann::json held_on_device(std::size_t count) {
        nlohmann::json held;
        for (int i = 0; i < 800; ++i) {
            held = sim_->state()["held_keys"];
            if (held.size() == count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return held;
    }

    LiveKeyboardDevice device_;
    LiveKeyboardInput input_;
};

}  // namespace

TEST_F(LiveKeyboardOnDevice, TypingALineOfBasic) {
    const Modifiers shift{.shift = true};
    type(Key::Num1, "1");
    type(Key::Num0, "0");
    type(Key::Space, " ");
    for (const auto& [key, text] : std::vector<std::pair<Key, std::string>>{
             {Key::P, "p"}, {Key::R, "r"}, {Key::I, "i"}, {Key::N, "n"}, {Key::T, "t"}}) {
        type(key, text);
    }
    type(Key::Quote, "\"", shift);
    type(Key::H, "h");
    type(Key::I, "i");
    type(Key::Quote, "\"", shift);
    frame({live_key(Key::Enter, true)});  // Return gives no text
    frame({live_key(Key::Enter, false)});

    const std::vector<C64Keys> presses = {{"1"}, {"0"}, {"space"}, {"p"}, {"r"}, {"i"}, {"n"}, {"t"},
                                          {"left_shift", "2"}, {"h"}, {"i"}, {"left_shift", "2"}, {"return"}};
    const auto log = seen(presses.size() * 2);
    std::vector<LiveSeenKeys> want;
    for (const C64Keys& keys : presses) {
        want.push_back({"press", keys});
        want.push_back({"release", keys});
    }
    EXPECT_EQ(log, want);
    EXPECT_TRUE(held_on_device(0).empty());
}

TEST_F(LiveKeyboardOnDevice, HeldShiftAcrossKeysAndModifierRules) {
    const Modifiers shift{.shift = true};
    frame({live_key(Key::J, true, shift), TextEvent{"J"}});
    frame({live_key(Key::K, true, shift), TextEvent{"K"}});
    frame({live_key(Key::J, false, shift)});
    frame({live_key(Key::K, false, shift)});
    // Auto-repeat sends nothing more; F12 with Ctrl is RESTORE alone.
    KeyEvent repeat = live_key(Key::A, true);
    frame({live_key(Key::A, true), TextEvent{"a"}});
    repeat.repeat = true;
    frame({repeat, TextEvent{"a"}, repeat, TextEvent{"a"}});
    frame({live_key(Key::A, false)});
    frame({live_key(Key::F12, true, {.ctrl = true, .command = true})});
    frame({live_key(Key::F12, false, {.ctrl = true, .command = true})});
    // AltGr text is the character alone; Ctrl+Alt+Q without text is C=, CTRL, Q.
    KeyEvent altgr = live_key(Key::Q, true, {.alt = true});
    altgr.altgr = true;
    frame({altgr, TextEvent{"@"}});
    altgr.pressed = false;
    frame({altgr});
    frame({live_key(Key::Q, true, {.alt = true, .ctrl = true, .command = true})});
    frame({live_key(Key::Q, false, {.alt = true, .ctrl = true, .command = true})});
    // Ctrl+C is a clipboard chord for the application but CTRL+C for the C64.
    InputFrame chord;
    add_key_event(chord, live_key(Key::C, true, {.ctrl = true, .command = true}));
    add_key_event(chord, live_key(Key::C, false, {.ctrl = true, .command = true}));
    EXPECT_TRUE(keyboard_map_pc_event(input_, chord, true));
    EXPECT_TRUE(chord.events.empty());

    const std::vector<LiveSeenKeys> want = {
        {"press", {"left_shift", "j"}},  {"press", {"k"}},
        {"release", {"j"}},              {"release", {"left_shift", "k"}},
        {"press", {"a"}},                {"release", {"a"}},
        {"tap", {"restore"}},            {"press", {"at"}},
        {"release", {"at"}},             {"press", {"commodore", "ctrl", "q"}},
        {"release", {"commodore", "ctrl", "q"}}, {"press", {"ctrl", "c"}},
        {"release", {"ctrl", "c"}},
    };
    EXPECT_EQ(seen(want.size()), want);
}

TEST_F(LiveKeyboardOnDevice, EscFocusLossAndClosingReleaseEveryKey) {
    struct Case {
        const char* what;
        std::function<void(LiveKeyboardOnDevice&)> give_back;
        bool focused_after;  // the window has the focus in the frame after
    };
    const std::vector<Case> cases = {
        {"Esc",
         [](LiveKeyboardOnDevice& t) {
             // Neither the press nor the release of Esc reaches the application.
             EXPECT_TRUE(t.frame({live_key(Key::Escape, true)}).empty());
             EXPECT_TRUE(t.frame({live_key(Key::Escape, false)}).empty());
             EXPECT_TRUE(t.input_.esc_release_note);
         },
         true},
        {"focus lost", [](LiveKeyboardOnDevice& t) { t.frame({}, false); }, false},
        {"closing", [](LiveKeyboardOnDevice& t) { keyboard_release(t.input_); }, true},
    };
    for (const Case& c : cases) {
        if (!input_.capture) keyboard_start_capture(input_, true, device_);
        if (!keyboard_is_on(input_)) keyboard_toggle(input_, {}, device_);  // the menu switch
        ASSERT_TRUE(keyboard_is_on(input_)) << c.what;
        frame({live_key(Key::J, true, {.ctrl = true, .command = true}), TextEvent{"j"}});
        frame({live_key(Key::F1, true)});
        EXPECT_EQ(held_on_device(3).size(), 3u) << c.what;
        c.give_back(*this);
        EXPECT_TRUE(held_on_device(0).empty()) << c.what;
        EXPECT_FALSE(keyboard_is_on(input_)) << c.what;
        // Keys after giving back stay with the application.
        const auto kept = frame({live_key(Key::K, true), TextEvent{"k"}}, c.focused_after);
        EXPECT_EQ(kept.size(), 2u) << c.what;
        frame({live_key(Key::K, false)}, c.focused_after);
    }
    // The closed capture's worker still releases its keys on the device; the
    // window draws frames meanwhile and takes the keyboard once it has ended.
    for (int i = 0; i < 800 && !keyboard_workers_ended(input_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Back in the window after losing the focus, the C64 has the keyboard again.
    keyboard_start_capture(input_, true, device_);
    keyboard_start_capture(input_, false, device_);
    keyboard_start_capture(input_, true, device_);
    EXPECT_TRUE(keyboard_is_on(input_));
}

TEST_F(LiveKeyboardOnDevice, TheLiveViewKeepsItsOwnKeys) {
    const Modifiers alt{.alt = true};
    EXPECT_TRUE(frame({live_key(Key::F11, true)}).empty());
    EXPECT_TRUE(frame({live_key(Key::F11, false)}).empty());
    EXPECT_TRUE(input_.full_screen_request);
    EXPECT_TRUE(frame({live_key(Key::F2, true, alt)}).empty());
    EXPECT_TRUE(frame({live_key(Key::F2, false)}).empty());  // its release too
    EXPECT_TRUE(input_.screen_shot_request);
    // Alt+F3 is the C64's while the replay buffer is off, the view's when on.
    frame({live_key(Key::F3, true, alt)});
    frame({live_key(Key::F3, false, alt)});
    EXPECT_FALSE(input_.save_replay_request);
    input_.replay_on = true;
    EXPECT_TRUE(frame({live_key(Key::F3, true, alt)}).empty());
    EXPECT_TRUE(input_.save_replay_request);
    frame({live_key(Key::F3, false, alt)});
    frame({live_key(Key::F2, true, {.ctrl = true, .command = true})});
    frame({live_key(Key::F2, false, {.ctrl = true, .command = true})});
    const std::vector<LiveSeenKeys> want = {{"press", {"commodore", "f3"}},
                                            {"release", {"commodore", "f3"}},
                                            {"press", {"ctrl", "left_shift", "f1"}},
                                            {"release", {"ctrl", "left_shift", "f1"}}};
    EXPECT_EQ(seen(want.size()), want);
}

TEST_F(LiveKeyboardOnDevice, PicturedKeyboardClicksAreSentAsOneCombination) {
    keyboard_give_back(input_);
    input_.released_by_esc = true;
    keyboard_send_keys(input_, {"left_shift", "a"}, device_);
    keyboard_send_keys(input_, {"restore"}, device_);
    const std::vector<LiveSeenKeys> want = {
        {"press", {"left_shift", "a"}}, {"release", {"left_shift", "a"}}, {"tap", {"restore"}}};
    EXPECT_EQ(seen(want.size()), want);
}
