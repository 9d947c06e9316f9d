#pragma once
// The live view's menu bar: Stream, Capture, Picture, Keyboard and C64.
#include "app/live/live_screen.hpp"

namespace varnwick {

struct LiveMenuInputs {
    LiveScreen& view;
    const LiveScreenFrameFacts& facts;
    LiveCaptureSettings& capture;
    LiveScreenOutcome& out;
    LiveStreamPhase phase = LiveStreamPhase::Starting;
    bool menus_enabled = true;  // no close asked and none pending
    int picture_width = 384;
    int picture_height = 272;
};

// Inside the window's menu bar.
void live_screen_menu_bar(LiveMenuInputs& in);

}  // namespace varnwick
