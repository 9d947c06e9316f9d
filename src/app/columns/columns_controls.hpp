#pragma once
// Where the controls of the columns dialog were drawn in the last frame, so
// that they can be pointed at without a screen.
#include <optional>
#include <string_view>
#include <utility>

#include <imgui.h>

namespace varnwick {

void note_columns_control(std::string_view key, ImVec2 min, ImVec2 max);

// "apply", "cancel", "reset", "preview", "row/<kind>", "visible/<kind>".
std::optional<std::pair<ImVec2, ImVec2>> columns_control_rect(std::string_view key);

}  // namespace varnwick
