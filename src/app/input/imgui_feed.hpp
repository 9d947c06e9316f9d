#pragma once
// Hands what is left of a frame's input to the toolkit.

#include <vector>

#include "app/input/input_frame.hpp"

struct ImGuiIO;

namespace varnwick {

// Maps the toolkit's named keys onto the program's key codes.
void configure_imgui_keys(ImGuiIO& io);

// The toolkit reads key and button state once per frame, so a press and
// release in the same frame would be lost: the release waits one frame.
class ImGuiInputFeeder {
public:
    // Call after the platform back end's new-frame step and before the
    // toolkit's NewFrame, with the events that dispatch left.
    void feed(const InputFrame& frame, ImGuiIO& io);
    // Releases wait for the next frame: that frame must be drawn.
    bool holds_releases() const { return !pending_key_releases_.empty() || !pending_button_releases_.empty(); }

private:
    std::vector<int> pending_key_releases_;
    std::vector<int> pending_button_releases_;
};

}  // namespace varnwick
