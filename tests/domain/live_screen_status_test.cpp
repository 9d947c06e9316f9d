#include "domain/live_screen_status.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "domain/language.hpp"

using namespace varnwick;

TEST(LiveScreenStatus, StreamPhaseTexts) {
    set_language(Language::English);
    struct Case {
        LiveStreamPhase phase;
        double quiet_for;
        bool shown;
        std::optional<LiveStatusLine> line;
    };
    const std::string silent =
        "No new frames. Check the Ultimate\u2019s Ethernet connection and allow Varnwick to receive UDP on your "
        "local network.";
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
    for (const Case& c : cases) {
        EXPECT_EQ(live_stream_status(c.phase, "Connection refused", c.quiet_for, c.shown), c.line)
            << static_cast<int>(c.phase) << " " << c.quiet_for;
    }
    set_language(Language::Russian);
    EXPECT_EQ(live_stream_status(LiveStreamPhase::Stopped, "", 0, true)->text, "Трансляция остановлена.");
    set_language(Language::English);
}

TEST(LiveScreenStatus, ResetAndTheEffectsErrorLine) {
    const LivePicture reset = live_picture_reset();
    EXPECT_EQ(reset.monitor_frame, 1);  // back to the monitor frame, not only the sliders
    EXPECT_EQ(reset.hide_border, 0);
    EXPECT_EQ(reset.contrast, 100);
    LivePicture crt;
    crt.crt_shader = 1;
    const std::optional<std::string> failed = std::string("0:1(10): error: GLSL 3.30 is not supported");
    EXPECT_EQ(live_picture_effects_error(crt, failed),
              "Picture effects unavailable: 0:1(10): error: GLSL 3.30 is not supported");
    EXPECT_EQ(live_picture_effects_error(LivePicture{}, failed), std::nullopt);
    EXPECT_EQ(live_picture_effects_error(crt, std::nullopt), std::nullopt);
}
