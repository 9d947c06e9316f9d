/*
 * Tests the opening animation of dialogs, first as a plain function of elapsed time and then
 * through a DialogFrame drawn in the Gui harness. The frame tests watch three results: whether a
 * frame asked for another one, whether a close request is waiting, and where ImGui placed the
 * window and its widgets. Animation progress and close requests last from frame to frame, so the
 * number and order of frames is part of each test.
 */
#include "app/dialog_frame.hpp"

#include <gtest/gtest.h>

#include "app/widgets/buttons.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using testing::centre;
using testing::Gui;

// The input is seconds since opening and the animation lasts 0.32 of them. Opacity grows 1.7 times
// as fast as time: at 0.1 s it is 0.1 * 1.7 / 0.32, about 0.53, and it stays at 1 from 0.188 s on.
TEST(DialogAnimation, FormulasAtTheEndsAndThePeak) {
    const DialogAnimationValues start = dialog_animation_values(0);
    EXPECT_FLOAT_EQ(start.opacity, 0);
    EXPECT_NEAR(start.scale, 0.92f, 1e-6);
    EXPECT_FLOAT_EQ(start.offset_y, -14);
    const DialogAnimationValues end = dialog_animation_values(0.32);
    EXPECT_FLOAT_EQ(end.opacity, 1);
    EXPECT_FLOAT_EQ(end.scale, 1);
    EXPECT_FLOAT_EQ(end.offset_y, 0);
    EXPECT_FLOAT_EQ(dialog_animation_values(5).scale, 1) << "clamped";
    // Opaque after 1/1.7 of the time (0.188 s); overshoot near F = 0.617.
    EXPECT_FLOAT_EQ(dialog_animation_values(0.32 / 1.7 + 1e-4).opacity, 1);
    EXPECT_LT(dialog_animation_values(0.1).opacity, 1);
    // The scale passes its final value and comes back: about 1.0053 at 0.197 s, then lower again
    // at 0.288 s.
    EXPECT_NEAR(dialog_animation_values(0.617 * 0.32).scale, 1.0053f, 2e-4);
    EXPECT_GT(dialog_animation_values(0.617 * 0.32).scale, dialog_animation_values(0.9 * 0.32).scale);
}

class DialogFrameTest : public ::testing::Test {
protected:
    Gui gui;
    // Counts calls of the body, which shows that the content is drawn once in each frame,
    // including the animated ones.
    int body_runs = 0;

    // One frame with the dialog shown; returns whether more frames were asked for.
    bool show(std::string_view id = "confirm", bool close_button = true) {
        gui.frame([&] {
            DialogFrame{id, 300, 22, 16, close_button}.show(gui.context(), [&] {
                ++body_runs;
                ImGui::TextUnformatted("Body");
            });
        });
        // Taken once after each frame, so the answer belongs to the frame that has just run.
        return take_frame_request();
    }
    // A frame without the dialog. This is how the tests close it, since a dialog counts as open
    // only while it is shown in consecutive frames.
    bool idle_frame() {
        gui.frame([] {});
        return take_frame_request();
    }
    // The button's centre lies 24 pixels in from the right and top edges. The window must have
    // been shown under this id before, because ImGui finds only windows it has already created.
    ImVec2 close_button_centre(std::string_view id = "confirm") {
        ImGuiWindow* w = ImGui::FindWindowByName(std::string(id).c_str());
        return ImVec2(w->Pos.x + w->Size.x - 24, w->Pos.y + 24);
    }
};

TEST_F(DialogFrameTest, OpeningAsksForFramesFor032Seconds) {
    // 0.32 s * 60 is 19.2 frames, so 19 to 21 leaves room for rounding at both ends.
    int asked = 0;
    for (int i = 0; i < 30; ++i) asked += show() ? 1 : 0;
    // 0.32 s at 60 frames a second: about 20 frames, then none.
    EXPECT_GE(asked, 19);
    EXPECT_LE(asked, 21);
    EXPECT_FALSE(show());
    // 30 frames in the loop and the settled one after it: the body still runs when no animation is
    // left.
    EXPECT_EQ(body_runs, 31);
}

TEST_F(DialogFrameTest, ReopeningRestartsButStayingOpenDoesNot) {
    for (int i = 0; i < 30; ++i) show();
    EXPECT_FALSE(show()) << "settled";
    idle_frame();
    EXPECT_TRUE(show()) << "closed for a frame, then opened again";
    for (int i = 0; i < 30; ++i) show();
    EXPECT_FALSE(show());
}

TEST_F(DialogFrameTest, WindowIdsHaveTheirOwnAnimation) {
    for (int i = 0; i < 30; ++i) show("first");
    EXPECT_FALSE(show("first"));
    EXPECT_TRUE(show("second")) << "a new id starts its own animation";
}

TEST_F(DialogFrameTest, CloseButtonRequestsCloseInTheNextFrame) {
    for (int i = 0; i < 30; ++i) show();
    EXPECT_FALSE(dialog_close_requested(gui.context()));
    ImVec2 c;
    gui.frame([&] {});
    show();
    c = close_button_centre();
    // The position is the one that works below with the primary button, so only the choice of
    // button can make this click fail. Two frames follow to let both press and release arrive.
    gui.click(c.x, c.y, PointerButton::Secondary);
    show();
    show();
    EXPECT_FALSE(dialog_close_requested(gui.context())) << "secondary click";
    gui.click(c.x, c.y);
    show();                     // press
    const bool asked = show();  // release: the click
    EXPECT_TRUE(asked) << "a click asks for the next frame";
    EXPECT_TRUE(dialog_close_requested(gui.context()));
    EXPECT_FALSE(dialog_close_requested(gui.context())) << "taken once";
}

// Clicks where the button would be, to show that leaving it out removes its click area too and not
// just its drawing.
TEST_F(DialogFrameTest, NoCloseButtonNoRequest) {
    for (int i = 0; i < 30; ++i) show("plain", false);
    ImGuiWindow* w = ImGui::FindWindowByName("plain");
    gui.click(w->Pos.x + w->Size.x - 24, w->Pos.y + 24);
    show("plain", false);
    show("plain", false);
    EXPECT_FALSE(dialog_close_requested(gui.context()));
}

TEST_F(DialogFrameTest, ContentHasExactlyTheWidth) {
    float avail = 0;
    for (int i = 0; i < 3; ++i) {
        gui.frame([&] {
            DialogFrame{"wide", 420, 22, 16, true}.show(gui.context(),
                                                        [&] { avail = ImGui::GetContentRegionAvail().x; });
        });
    }
    EXPECT_FLOAT_EQ(avail, 420);
    // The width given to the frame is that of the content; the padding of 22 on both sides comes
    // on top, 420 + 44 = 464.
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("wide")->Size.x, 420 + 44);
}

TEST_F(DialogFrameTest, BodyWidgetsFadeInWithTheFrame) {
    // Returns the strongest alpha among the vertices in the accent colour, or -1 if there are
    // none. The maximum is needed because ImGui's smoothed edges use the same colour with zero
    // alpha.
    auto accent_alpha = [&] {
        int alpha = -1;
        gui.frame([&] {
            DialogFrame{"fade", 300, 22, 16, true}.show(gui.context(), [&] {
                action_button("OK", true);
                ImDrawList* dl = ImGui::GetWindowDrawList();
                for (const ImDrawVert& v : dl->VtxBuffer) {
                    const Rgba c = from_imu32(v.col);
                    if (c.r == accent().r && c.g == accent().g && c.b == accent().b) alpha = std::max<int>(alpha, c.a);
                }
            });
        });
        return alpha;
    };
    accent_alpha();
    accent_alpha();
    // The third frame falls inside the fade, so the alpha must be partial. The lower bound also
    // rejects the -1 of a button that was not drawn.
    const int early = accent_alpha();
    EXPECT_GT(early, 0);
    EXPECT_LT(early, 255);
    for (int i = 0; i < 30; ++i) accent_alpha();
    EXPECT_EQ(accent_alpha(), 255);
}

TEST_F(DialogFrameTest, FirstButtonOfTheRowIsRightmost) {
    Response ok, cancel;
    float right = 0;
    for (int i = 0; i < 3; ++i) {
        gui.frame([&] {
            DialogFrame{"buttons", 300, 22, 16, true}.show(gui.context(), [&] {
                // Read before the row is laid out, while the cursor is still at the left edge of
                // the content.
                right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
                dialog_button_row([&](RightToLeftRow& row) {
                    row.add([&] { ok = action_button("OK", true); });
                    row.add([&] { cancel = action_button("Cancel", false); });
                });
            });
        });
    }
    EXPECT_FLOAT_EQ(ok.max.x, right);
    // The second button ends exactly one item spacing to the left of the first, so the order of
    // the add calls runs from right to left.
    EXPECT_FLOAT_EQ(cancel.max.x, ok.min.x - ImGui::GetStyle().ItemSpacing.x);
    EXPECT_FLOAT_EQ(centre(ok.min, ok.max).y, centre(cancel.min, cancel.max).y);
}

}  // namespace
}  // namespace varnwick
