#pragma once
// The animated frame of every modal dialog: centred, fading in, growing past
// its size and settling, dropping 14 points into place, with a close button.

#include <functional>
#include <string_view>

#include "app/widgets/layout.hpp"

struct ImGuiContext;

namespace varnwick {

struct DialogAnimationValues {
    float progress;  // 0..1 over 0.32 s
    float opacity;
    float scale;
    float offset_y;  // negative = upwards
};
DialogAnimationValues dialog_animation_values(double elapsed_seconds);

struct DialogFrame {
    std::string_view window_id;
    float width = 420;
    float inner_margin = 22;
    float corner_radius = 16;
    bool show_close_button = true;
    // Once settled, the top-left corner stays where it is when the content
    // grows or shrinks, rather than the frame centring itself again: for a
    // dialog whose height follows its choices, so its buttons stay put.
    bool keep_place = false;

    // Shows the dialog for this frame; `body` draws the content.
    void show(ImGuiContext* ctx, const std::function<void()>& body) const;
};

// Takes the close request of the current viewport (set by a click on the
// close button in an earlier frame).
bool dialog_close_requested(ImGuiContext* ctx);

// The 44-point row of dialog buttons; the first button added is rightmost.
void dialog_button_row(const std::function<void(RightToLeftRow&)>& buttons);

}  // namespace varnwick
