#include "app/app_raw_input.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

KeyEvent key(Key k, bool pressed, bool ctrl) {
    KeyEvent e;
    e.key = e.physical = k;
    e.pressed = pressed;
    e.mods.ctrl = e.mods.command = ctrl;
    return e;
}

InputFrame with_paste() {
    InputFrame in;
    add_key_event(in, key(Key::V, true, true));  // becomes the clipboard chord
    return in;
}

int pastes(const InputFrame& in) {
    int n = 0;
    for (const auto& e : in.events)
        if (const auto* c = std::get_if<ClipboardEvent>(&e); c && c->action == ClipboardAction::Paste) ++n;
    return n;
}

// Drives frames of one gesture: each step has its facts and events, the
// number of pastes that reach the rest of the program, and whether a hold is
// set after it.
struct Step {
    bool paste_event;
    bool v_release;
    bool ctrl_v_held;
    double dt;
    int pastes_left;
    bool hold_after;
};

void run_gesture(const char* name, const std::vector<Step>& steps, bool path_field = false, bool dialog = false) {
    std::optional<double> hold;
    double now = 10.0;
    int i = 0;
    for (const auto& s : steps) {
        now += s.dt;
        InputFrame in = s.paste_event ? with_paste() : InputFrame{};
        if (s.v_release) add_key_event(in, key(Key::V, false, s.ctrl_v_held || true));
        RawInputFacts f;
        f.now = now;
        f.ctrl_v_held = s.ctrl_v_held;
        f.path_field_focused = path_field;
        f.dialog_open = dialog;
        auto r = paste_hold_step(in, hold, f);
        hold = r.hold;
        EXPECT_EQ(pastes(in), s.pastes_left) << name << ", step " << i;
        EXPECT_EQ(hold.has_value(), s.hold_after) << name << ", step " << i;
        ++i;
    }
}

TEST(PasteHold, OneGesturePastesOnce) {
    // Pressed once, held for two seconds with the toolkit repeating the paste,
    // released, pressed again.
    run_gesture("held then pressed again", {
                                               {true, false, true, 0.0, 1, true},
                                               {true, false, true, 0.5, 0, true},
                                               {true, false, true, 1.5, 0, true},
                                               {false, true, false, 0.1, 0, false},
                                               {true, false, true, 0.2, 1, true},
                                           });
    // A quick tap: press and release within the first frames.
    run_gesture("tap", {
                           {true, false, true, 0.0, 1, true},
                           {false, true, false, 0.05, 0, false},
                       });
    // The keys went up without a release event reaching the window: the hold
    // ends after 0.3 s.
    run_gesture("release unseen", {
                                      {true, false, true, 0.0, 1, true},
                                      {false, false, false, 0.1, 0, true},
                                      {false, false, false, 0.25, 0, false},
                                  });
}

TEST(PasteHold, CtrlVWithoutPasteEventBecomesOne) {
    // Files on the clipboard and no text: the toolkit made no paste event.
    run_gesture("held", {
                            {false, false, true, 0.0, 1, true},
                            {false, false, true, 0.5, 0, true},
                            {false, true, false, 0.1, 0, false},
                        });
    run_gesture("not with a dialog open", {{false, false, true, 0.0, 0, false}}, false, true);
}

TEST(PasteHold, PathFieldGetsEveryPaste) {
    run_gesture("path field",
                {
                    {true, false, true, 0.0, 1, false},
                    {true, false, true, 0.5, 1, false},
                },
                true);
}

TEST(PasteHold, RepaintWhileHeld) {
    InputFrame in = with_paste();
    RawInputFacts f;
    f.now = 1;
    f.ctrl_v_held = true;
    EXPECT_TRUE(paste_hold_step(in, std::nullopt, f).repaint_soon);
    InputFrame idle;
    f.ctrl_v_held = false;
    EXPECT_FALSE(paste_hold_step(idle, std::nullopt, f).repaint_soon);
}

TEST(RawInput, DragOutEndReleasesThePointer) {
    InputFrame in;
    in.pointer = PointerPos{40, 50};
    append_drag_out_end(in);
    ASSERT_EQ(in.events.size(), 2u);
    const auto* up = std::get_if<PointerButtonEvent>(&in.events[0]);
    ASSERT_NE(up, nullptr);
    EXPECT_FALSE(up->pressed);
    EXPECT_EQ(up->button, PointerButton::Primary);
    EXPECT_TRUE(std::holds_alternative<PointerLeaveEvent>(in.events[1]));
    EXPECT_FALSE(in.pointer.has_value());
}

}  // namespace
}  // namespace varnwick
