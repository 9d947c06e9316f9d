/*
 * Follows a Toast, a slot for one message, from being shown to being emptied. The show functions
 * fill the slot, and toast_advance, called with the current time, starts the clock on its first
 * call, returns whether the message is still visible and clears it once its time is up. Because
 * time is passed in, the tests need no waiting. ToastTiming holds the plain arithmetic for
 * durations, fading, position and repaints.
 */
#include "app/notifications.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

TEST(ToastTiming, DisplayTimes) {
    struct Case {
        bool action, error;
        double seconds;
    };
    // An action outranks the error flag: with a button the time is 8 seconds either way.
    const Case cases[] = {{false, false, 2.5}, {false, true, 4.5}, {true, false, 8.0}, {true, true, 8.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ToastTiming::display_seconds(c.action, c.error), c.seconds) << c.action << c.error;
}

TEST(ToastTiming, MessageLivesExactlyItsDisplayTime) {
    struct Case {
        bool error;
        double last_visible, gone;
    };
    const Case cases[] = {{false, 2.5, 2.51}, {true, 4.5, 4.51}};
    for (const auto& c : cases) {
        Toast t;
        show_toast(t, "hello", c.error);
        ASSERT_TRUE(toast_advance(t, 100.0));  // first drawn frame starts the clock
        // The limit itself still counts as visible: 2.5 seconds after the first frame the message
        // is there, at 2.51 it is gone.
        EXPECT_TRUE(toast_advance(t, 100.0 + c.last_visible)) << c.error;
        EXPECT_FALSE(toast_advance(t, 100.0 + c.gone)) << c.error;
        EXPECT_TRUE(t.empty());
        EXPECT_TRUE(t.message.empty());
    }
}

TEST(ToastTiming, NewMessageReplacesTheOldAndRestartsTheClock) {
    Toast t;
    show_toast(t, "info", false);
    toast_advance(t, 10.0);
    toast_advance(t, 11.5);  // one second left
    show_toast(t, "broken", true);
    EXPECT_EQ(t.state, ToastState::New);
    ASSERT_TRUE(toast_advance(t, 12.0));
    // The clock restarted at 12.0, so this is 4.4 seconds in. Counted from the old start at 10.0,
    // the message would have ended at 14.5.
    EXPECT_TRUE(toast_advance(t, 16.4));  // the full 4.5 s from its own first frame
    EXPECT_EQ(t.message, "broken");
    EXPECT_TRUE(t.is_error);
    EXPECT_FALSE(toast_advance(t, 16.6));
}

TEST(ToastTiming, ShowErrorIfAnyLeavesTheSlotAloneWithoutText) {
    Toast t;
    show_toast(t, "kept", false);
    // An empty optional must not wipe a message that is already showing.
    show_error_if_any(t, std::optional<std::string>());
    EXPECT_EQ(t.message, "kept");
    show_error_if_any(t, Message::outside("No such folder"));
    EXPECT_EQ(t.message, "No such folder");
    EXPECT_TRUE(t.is_error);
}

TEST(ToastTiming, FadeRiseAndRepaints) {
    // Opacity: eased in over 0.25 s, eased out over the last 0.35 s.
    EXPECT_FLOAT_EQ(ToastTiming::opacity(0.0, 2.5), 0.0f);
    EXPECT_FLOAT_EQ(ToastTiming::opacity(1.0, 2.5), 1.0f);
    EXPECT_FLOAT_EQ(ToastTiming::opacity(2.5, 2.5), 0.0f);
    // 0.1 s is 40% of the fade-in, yet the opacity is past one half, so the curve is fastest at
    // the start.
    EXPECT_GT(ToastTiming::opacity(0.1, 2.5), 0.5f);
    // Offset: from 82 points above the bottom edge to 100, overshooting on the way.
    EXPECT_FLOAT_EQ(ToastTiming::vertical_offset(0.0), -82.0f);
    EXPECT_FLOAT_EQ(ToastTiming::vertical_offset(0.35), -100.0f);
    EXPECT_FLOAT_EQ(ToastTiming::vertical_offset(5.0), -100.0f);
    // Offsets are negative upwards, so a value below -100 means the card is above its resting
    // place.
    EXPECT_LT(ToastTiming::vertical_offset(0.25), -100.0f);
    // Repaints: at once near both ends, otherwise when the fade-out starts.
    EXPECT_DOUBLE_EQ(ToastTiming::repaint_delay(0.1, 2.5), 0.0);
    EXPECT_DOUBLE_EQ(ToastTiming::repaint_delay(2.3, 2.5), 0.0);
    // The fade-out starts at 2.5 - 0.35 = 2.15 s, which is 1.15 s after 1.0.
    EXPECT_NEAR(ToastTiming::repaint_delay(1.0, 2.5), 1.15, 1e-9);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST(ToastTiming, ActionKeepsTheMessageEightSeconds) {
    Toast t;
    show_toast_with_action(t, "Moved 3 items", false, ToastAction{"Undo", Command(CommandId::Undo)});
    ASSERT_TRUE(t.action);
    toast_advance(t, 0.0);
    EXPECT_TRUE(toast_advance(t, 7.9));
    EXPECT_FALSE(toast_advance(t, 8.1));
    // The action must go with its message, or its button could outlive it.
    EXPECT_FALSE(t.action);
}

TEST(ToastTiming, NoneCommandMakesNoButton) {
    Toast t;
    // A label is not enough for a button; a default-constructed Command drops the action.
    show_toast_with_action(t, "x", false, ToastAction{"Undo", Command()});
    EXPECT_FALSE(t.action);
}

}  // namespace
}  // namespace varnwick
