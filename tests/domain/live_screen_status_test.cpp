/*
 * Checks the line of text shown over the live screen and the error line for picture effects. The
 * stream's phase, the time without frames and whether a picture is already shown together select a
 * message and a tone. Messages are put into words only here, so the same result can be compared in
 * English and Russian.
 */
#include "domain/live_screen_status.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "domain/language.hpp"

using namespace varnwick;

TEST(LiveScreenStatus, StreamPhaseTexts) {
    struct Case {
        LiveStreamPhase phase;
        // Matters only while running: Starting keeps its own text even after 9.
        double quiet_for;
        bool shown;
        std::optional<LiveStatusLine> line;
    };
    const std::string silent =
        "No new frames. Check the Ultimate\u2019s Ethernet connection and allow Varnwick to receive UDP on your "
        "local network.";
    // The limit of 4.0 is inclusive. Below it a shown picture needs no line, while an empty screen
    // says it is waiting; from 4.0 on both get the amber warning.
    const std::vector<Case> cases = {
        {LiveStreamPhase::Starting, 9, false, LiveStatusLine{"Starting stream…"}},
        {LiveStreamPhase::Running, 0.5, false, LiveStatusLine{"Waiting for the first frame…"}},
        {LiveStreamPhase::Running, 3.99, true, std::nullopt},
        {LiveStreamPhase::Running, 4.0, true, LiveStatusLine{silent, LiveStatusTone::Amber}},
        {LiveStreamPhase::Running, 4.0, false, LiveStatusLine{silent, LiveStatusTone::Amber}},
        {LiveStreamPhase::Stopping, 0, true, LiveStatusLine{"Stopping stream…"}},
        {LiveStreamPhase::Stopped, 0, true, LiveStatusLine{"Stream stopped."}},
        {LiveStreamPhase::Failed, 0, false, LiveStatusLine{"Connection refused", LiveStatusTone::Red}},
    };
    // Turns the unworded message into plain text so that it can be compared with the expected
    // line; no status stays no status.
    const auto english = [](const std::optional<LiveStreamStatus>& s) -> std::optional<LiveStatusLine> {
        if (!s) return std::nullopt;
        return LiveStatusLine{word(Language::English, s->message), s->tone};
    };
    for (const Case& c : cases) {
        EXPECT_EQ(english(live_stream_status(c.phase, "Connection refused", c.quiet_for, c.shown)), c.line)
            << static_cast<int>(c.phase) << " " << c.quiet_for;
    }
    EXPECT_EQ(word(Language::Russian, live_stream_status(LiveStreamPhase::Stopped, "", 0, true)->message),
              "Трансляция остановлена.");
}

TEST(LiveScreenStatus, ResetAndTheEffectsErrorLine) {
    const LivePicture reset = live_picture_reset();
    EXPECT_EQ(reset.monitor_frame, 1);  // back to the monitor frame, not only the sliders
    EXPECT_EQ(reset.hide_border, 0);
    EXPECT_EQ(reset.contrast, 100);
    LivePicture crt;
    crt.crt_shader = 1;
    const std::optional<std::string> failed = std::string("0:1(10): error: GLSL 3.30 is not supported");
    // The line needs both an effect that is switched on and a failure text; the two checks at the
    // end take away one of them at a time.
    const std::optional<Message> effects = live_picture_effects_error(crt, failed);
    ASSERT_TRUE(effects);
    EXPECT_EQ(word(Language::English, *effects),
              "Picture effects unavailable: 0:1(10): error: GLSL 3.30 is not supported");
    EXPECT_FALSE(live_picture_effects_error(LivePicture{}, failed));
    EXPECT_FALSE(live_picture_effects_error(crt, std::nullopt));
}
