#pragma once
// Hands what is left of a frame's input to the toolkit.

#include <cfloat>
#include <vector>

#include "app/input/input_frame.hpp"

struct ImGuiIO;

namespace varnwick {

// Maps the toolkit's named keys onto the program's key codes.
void configure_imgui_keys(ImGuiIO& io);

// The toolkit reads key and button state once per frame and has no queue of
// its own: a press and release in the same frame would be lost, so the
// release waits one frame. A key needs a frame up between two presses, so a
// key that edits text (BackSpace, arrows, Ctrl chords) goes down once per
// frame at most, and only if it was not up or down already in that frame;
// a press that must wait for a later frame holds the events after it behind
// it, as the toolkit takes a frame's text before its keys.
//
// The feeder alone says which mouse buttons are down: the platform back end
// reads the buttons' state as of now, which is ahead of events still
// waiting. A release that never came (the window lost the pointer while a
// button was down) is taken from that state once nothing waits. While
// events wait, the toolkit's clock follows the times of the pointer
// transitions handed over, so clicks replayed in quick frames keep the
// intervals they had.
class ImGuiInputFeeder {
public:
    // Call after the platform back end's new-frame step and before the
    // toolkit's NewFrame, with the events that dispatch left.
    void feed(const InputFrame& frame, ImGuiIO& io);
    // Releases or keys wait for the next frame: that frame must be drawn.
    bool holds_releases() const {
        return !pending_key_releases_.empty() || !pending_button_releases_.empty() || !waiting_keys_.empty();
    }

private:
    static constexpr int kButtons = 5;
    // Events not yet handed over, in their order.
    std::vector<InputEvent> waiting_keys_;
    std::vector<int> pending_key_releases_;
    std::vector<int> pending_button_releases_;
    bool buttons_down_[kButtons] = {};
    // Input handed over so far is behind the window system's present state.
    bool behind_ = false;
    Modifiers fed_mods_;
    // Where the toolkit last saw the pointer.
    float pointer_x_ = -FLT_MAX, pointer_y_ = -FLT_MAX;
    // The toolkit's clock on the window system's event clock, 0 until known;
    // lagging while it follows events handed over late.
    double toolkit_clock_ = 0;
    bool clock_lagging_ = false;
};

}  // namespace varnwick
