#pragma once
// Interaction areas of the panes: a rectangle with an id that senses hovering,
// clicks with any pointer button (press and release on the area without a
// drag), and drags with the primary button. Areas drawn later lie on top: an
// area that allows overlap gives the pointer to any area drawn after it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string_view>

namespace varnwick {

enum class Sense : std::uint8_t { Hover, Click, ClickAndDrag };

struct AreaResponse {
    bool hovered = false;
    bool pressed = false;                     // a button went down on the area in this frame
    bool clicked[3] = {false, false, false};  // primary, secondary, middle
    bool toolkit_double = false;              // the toolkit saw the press of this click as a double click
    bool drag_started = false;
    bool dragged = false;  // a primary drag is under way (also in its first frame)
    bool drag_stopped = false;
    ImVec2 press_pos{0, 0};  // where the press began, while pressed or on its release
    ImRect rect;

    bool primary_clicked() const { return clicked[0]; }
    bool secondary_clicked() const { return clicked[1]; }
    bool middle_clicked() const { return clicked[2]; }
};

AreaResponse interact(ImGuiID id, const ImRect& rect, Sense sense, bool allow_overlap = false);

// The press origin of the area being pressed or dragged now, if any.
bool active_press_origin(ImVec2* out);

// True when the pointer moved further than the toolkit's click distance since
// a primary press, or a click completed in this frame: the moments at which the
// row click record advances.
bool pointer_click_or_drag_this_frame();

// True when no Alt, Ctrl, Shift or Command key is held.
bool modifiers_plain();

// Shows a tooltip with the text while the area is hovered.
void area_hover_text(const AreaResponse& r, std::string_view text);

// Popups addressed by a global id, so that they can be opened from inside a
// child area and drawn outside it.
void open_pane_popup(ImGuiID id);
bool begin_pane_popup(ImGuiID id);  // EndPopup when true

// An id made of an element name, the pane side and an index, independent of
// the id stack's position in the layout.
ImGuiID pane_id(const char* name, unsigned side, int index = 0);

}  // namespace varnwick
