/*
 * Measures the text, claims a clickable area of that size and then draws the link over it, so the
 * hover state is known before drawing.
 */
#include "app/about/hyperlink.hpp"

#include <imgui.h>

#include <string>

#include "app/fonts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {

bool hyperlink(std::string_view text, std::string_view target, float size) {
    const ImVec2 extent = text_size(FontFamily::Proportional, size, text);
    // ImGui hashes the whole string, the part before "##" too, so links that share a text but not
    // a target stay distinct.
    const std::string id = std::string(text) + "##link" + std::string(target);
    const Response r = sense_rect(ImGui::GetID(id.c_str()), extent, true);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rgba colour = accent();
    draw_text(list, r.min, FontFamily::Proportional, size, colour, text);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        list->AddLine(ImVec2(r.min.x, r.max.y - 1), ImVec2(r.max.x, r.max.y - 1), to_imu32(colour), 1.0f);
        tooltip_text(target);
    }
    return r.clicked;
}

}  // namespace varnwick
