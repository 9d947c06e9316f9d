#pragma once
// Small layout helpers shared by the widgets: responses, labels in a font
// family and size, fixed spaces, and rows laid out from the right edge.

#include <functional>
#include <string_view>

#include <imgui.h>

#include "app/fonts.hpp"
#include "app/theme.hpp"

namespace varnwick {

// What a widget reports for the frame.
struct Response {
    ImGuiID id = 0;
    ImVec2 min{0, 0}, max{0, 0};
    bool hovered = false;
    bool clicked = false;       // primary click or keyboard activation
    bool held = false;          // a pointer button is held down on it
    bool focused = false;       // has the keyboard focus
    bool changed = false;       // text edits: the text changed this frame
    bool gained_focus = false;  // text edits
    bool lost_focus = false;    // text edits
};

// True while the current layout is not disabled.
bool layout_enabled();
// True when the widget has the keyboard focus (keyboard navigation).
bool has_keyboard_focus(ImGuiID id);

// A plain label in a family, size and colour.
Response label(std::string_view text, FontFamily family, float size, Rgba colour);
// Empty space below the last item, exactly `points` high.
void space_y(float points);

// Reserves a rectangle of `size` at the cursor that senses clicks (or only
// hovering) and reports it.
Response sense_rect(ImGuiID id, ImVec2 size, bool clicks, bool enabled = true);

// Lays items out from `right` towards the left, centred on `center_y`; the
// first item added is the rightmost. Item sizes are taken from the previous
// frame, so a new row settles after one frame.
class RightToLeftRow {
public:
    RightToLeftRow(ImGuiID id, float right, float center_y, float spacing);
    // Places the cursor for the next item and runs `draw`, which adds one item.
    void add(const std::function<void()>& draw);
    // Leftmost x used so far (right edge when empty).
    float left() const { return x_; }

private:
    ImGuiID id_;
    float x_;
    float center_y_;
    float spacing_;
    int index_ = 0;
};

}  // namespace varnwick
