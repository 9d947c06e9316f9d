#include "app/panes/row_clicks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnwick {
namespace {

// Drives the detector as the frame loop does: each click is one frame whose
// start moves the pending record, then the row tests the click.
struct Clicker {
    RowClicks clicks;
    double interval = 0.5;
    bool click(std::uint64_t row, double t, float x, float y, bool plain = true) {
        row_clicks_advance(clicks);
        return row_double_click(clicks, ClickDescription{row, t, interval, x, y, plain, false});
    }
};

TEST(PanesRowClicks, PairsOfClicks) {
    struct Case {
        const char* what;
        std::uint64_t row2;
        double dt;
        float dx;
        bool plain1, plain2;
        bool expected;
    };
    const Case cases[] = {
        {"same row, 0.2 s, 5 pt", 7, 0.2, 5, true, true, true},
        {"same row, 7 pt apart", 7, 0.2, 7, true, true, false},
        {"exactly 6 pt and the interval", 7, 0.5, 6, true, true, true},
        {"after the interval", 7, 0.51, 0, true, true, false},
        {"another row", 8, 0.1, 0, true, true, false},
        {"second with Ctrl", 7, 0.1, 0, true, false, false},
        {"first with Ctrl", 7, 0.1, 0, false, true, false},
    };
    for (const auto& c : cases) {
        Clicker k;
        k.click(7, 1.0, 100, 100, c.plain1);
        EXPECT_EQ(k.click(c.row2, 1.0 + c.dt, 100 + c.dx, 100, c.plain2), c.expected) << c.what;
    }
}

TEST(PanesRowClicks, ThirdClickStartsAfresh) {
    Clicker k;
    EXPECT_FALSE(k.click(7, 1.0, 0, 0));
    EXPECT_TRUE(k.click(7, 1.1, 0, 0));
    EXPECT_FALSE(k.click(7, 1.2, 0, 0));
    EXPECT_EQ(k.clicks.pending.row, 7u);  // remembered as pending
    EXPECT_TRUE(k.click(7, 1.3, 0, 0));
}

TEST(PanesRowClicks, ModifierClickIsNotRemembered) {
    Clicker k;
    k.click(7, 1.0, 0, 0, false);
    EXPECT_EQ(k.clicks.pending.row, 0u);
    k.click(7, 1.1, 0, 0, false);
    EXPECT_EQ(k.clicks.pending.row, 0u);
}

TEST(PanesRowClicks, SecondRowIsRememberedAsPending) {
    Clicker k;
    k.click(7, 1.0, 0, 0);
    EXPECT_FALSE(k.click(8, 1.1, 0, 0));
    EXPECT_EQ(k.clicks.pending.row, 8u);
}

TEST(PanesRowClicks, IntervalComesFromTheCaller) {
    Clicker k;
    k.interval = 1.5;  // the longest the theme allows
    k.click(7, 1.0, 0, 0);
    EXPECT_FALSE(k.click(7, 2.6, 0, 0));
}

TEST(PanesRowClicks, ClickTestInputs) {
    RowClicks clicks;
    const std::vector<PointerPos> two_close{{10, 10}, {12, 11}};
    const std::vector<PointerPos> two_far{{10, 10}, {30, 10}};
    ClickFrame f;
    f.now = 1.0;
    // No click on the row: nothing is remembered.
    EXPECT_FALSE(row_click_test(clicks, f, 5));
    EXPECT_EQ(clicks.pending.row, 0u);
    // A click without any known position counts for nothing.
    f.primary_clicked = true;
    EXPECT_FALSE(row_click_test(clicks, f, 5));
    EXPECT_EQ(clicks.pending.row, 0u);
    // Both clicks of a double click within one slow frame.
    f.primary_releases = two_close;
    f.toolkit_double = true;
    EXPECT_TRUE(row_click_test(clicks, f, 5));
    f.primary_releases = two_far;
    EXPECT_FALSE(row_click_test(clicks, f, 5));
    EXPECT_EQ(clicks.pending.row, 5u);
    EXPECT_EQ(clicks.pending.x, 30.0f);  // the last release is the click position
}

}  // namespace
}  // namespace varnwick
