#pragma once
// The clickable C64 keyboard under the live picture, painted key by key
// from the layout table so the keys line up with the case artwork at any size.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/live_picture_geometry.hpp"

namespace varnwick {

// Paints one key cap with its legends; `scale` is pixels per layout unit.
void keyboard_key_caps(ImDrawList* list, const LiveBox& key, std::string_view name, float scale);

// Paints every key cap of the keyboard in `area`.
void pictured_keyboard_caps(ImDrawList* list, const LiveBox& area);

// Makes the keys of `area` clickable, marks the latched and hovered ones
// over their caps (painted before) and answers the key clicked in this frame.
// `latched` is null when the keyboard cannot be used: then only MENU (when
// enabled) is clickable.
// `pressed_at`: where the left button went down in this frame, as the
// window's input reported it. The toolkit takes a press at the pointer's
// latest place, so a quick move after the press would give the click to the
// key moved to; with the point the key under it gets the click.
std::optional<std::string> pictured_keyboard_show(ImDrawList* list, const LiveBox& area,
                                                  const std::vector<std::string>* latched, bool menu_enabled,
                                                  std::optional<ImVec2> pressed_at = std::nullopt);

// The PETSCII palette at the end of the Keyboard menu: the keys of the
// clicked glyph, or of the character-set switch row.
std::optional<std::vector<std::string>> petscii_palette_panel(bool enabled);

}  // namespace varnwick
