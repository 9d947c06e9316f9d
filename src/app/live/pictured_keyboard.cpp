/*
 * Draws the C64 keyboard through ImGui draw lists and turns a click on it, or on the PETSCII
 * palette, into key names for the caller. Painting and clicking are separate passes over the same
 * layout table, both scaled by the area's width, so they must be given the same area for the marks
 * to land on their caps. The caps go first, because the click pass paints its overlays and glyph
 * boxes on top of them. Nothing is remembered here between frames: the latched keys come in with
 * each call.
 */
#include "app/live/pictured_keyboard.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/widgets/menu.hpp"
#include "domain/c64_key_mapping.hpp"
#include "domain/c64_keyboard_layout.hpp"
#include "domain/petscii_key_glyphs.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

// Takes red from the highest byte and alpha from the lowest: 0xFF800040 is red 255, green 128,
// blue 0, alpha 64. IM_COL32 puts them in the order the draw list expects, so the raw value must
// not be passed to it.
ImU32 colour(std::uint32_t rgba) {
    return IM_COL32((rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
}

// Same byte order as colour(); the casts keep the low eight bits, so no masks are needed.
Rgba rgba_of(std::uint32_t rgba) {
    return Rgba{static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

// Whole pixels only: 4 units at scale 0.3 give 1.2, so 1, and below half a pixel the corners are
// square.
float rounded_radius(float r) { return std::clamp(std::round(r), 0.0f, 255.0f); }

// A size of zero or less is a normal case: the width limit in keyboard_key_caps turns negative
// when a key face is narrower than 4 units.
void centred_text(ImDrawList* list, FontFamily family, float size, float centre_x, float centre_y,
                  std::uint32_t rgba, std::string_view text) {
    if (text.empty() || size <= 0) return;
    const ImVec2 extent = text_size(family, size, text);
    draw_text(list, ImVec2(centre_x - extent.x / 2, centre_y - extent.y / 2), family, size, rgba_of(rgba), text);
}

// Counts code points, not bytes, so a two-byte character such as £ takes the width of one.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// Left and top edges belong to the box, right and bottom do not, so a point on the edge shared by
// two keys hits just one.
bool contains(const LiveBox& box, ImVec2 p) {
    return p.x >= box.x && p.x < box.x + box.width && p.y >= box.y && p.y < box.y + box.height;
}

// Whether another window (a menu, a dialog) lies over the current one at `p`.
bool covered_at(ImVec2 p) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* own = ImGui::GetCurrentWindow()->RootWindow;
    bool above = false;
    // ImGui keeps its windows from back to front, so only those met after our own root can lie
    // over it.
    for (const ImGuiWindow* w : g.Windows) {
        if (w == own) {
            above = true;
            continue;
        }
        // A popup may have a parent and still float on its own, while an ordinary child is covered
        // by the test of its root.
        const bool root_or_popup = w->ParentWindow == nullptr || (w->Flags & ImGuiWindowFlags_Popup) != 0;
        // Windows submitted later in this frame are not yet Active; WasActive counts them by the
        // last frame.
        if (!above || !root_or_popup || w->RootWindow == own || !(w->Active || w->WasActive) || w->Hidden) continue;
        if ((w->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoMouseInputs)) != 0) continue;
        if (w->Rect().Contains(p)) return true;
    }
    return false;
}

}  // namespace

// Paints from the bottom up: shadow, body, face, highlight. For a key 40 units square at scale 1
// the face spans 3.4 to 35.6 across and 3.4 to 31.6 down, while the body reaches 34.6, leaving a 3
// unit front edge visible.
void keyboard_key_caps(ImDrawList* list, const LiveBox& key, std::string_view name, float s) {
    const float x0 = key.x;
    const float y0 = key.y;
    const float x1 = key.x + key.width;
    const float y1 = key.y + key.height;
    list->AddRectFilled(ImVec2(x0 + 1.4f * s, y0 + 1.4f * s), ImVec2(x1 - 1.4f * s, y1 - 1.4f * s),
                        colour(C64KeyboardColours::shadow), rounded_radius(4 * s));
    const float radius = rounded_radius(3 * s);
    list->AddRectFilled(ImVec2(x0 + 3.4f * s, y0 + 6.4f * s), ImVec2(x1 - 4.4f * s, y1 - 5.4f * s),
                        colour(C64KeyboardColours::body), radius);
    const ImVec2 face_min(x0 + 3.4f * s, y0 + 3.4f * s);
    const ImVec2 face_max(x1 - 4.4f * s, y1 - 8.4f * s);
    list->AddRectFilled(face_min, face_max, colour(c64_key_face_colour(name)), radius);
    list->AddLine(ImVec2(x0 + 6.4f * s, y0 + 4.4f * s), ImVec2(x1 - 7.4f * s, y0 + 4.4f * s),
                  colour(C64KeyboardColours::highlight), s);
    const float face_w = face_max.x - face_min.x;
    const float face_h = face_max.y - face_min.y;
    const float centre_x = (face_min.x + face_max.x) / 2;
    if (name == "space") {
        const float middle_y = (face_min.y + face_max.y) / 2;
        list->AddLine(ImVec2(centre_x - 0.1f * face_w, middle_y), ImVec2(centre_x + 0.1f * face_w, middle_y),
                      colour(C64KeyboardColours::second_legend), 1.8f * s);
        return;
    }
    const C64KeyLegend legend = c64_key_legend(name);
    // Largest text size that fits, taking a character as 0.64 of the size wide. A face of 32.2 at
    // scale 1 gives four characters 28.2 / 2.56, about 11, while one character could have 44 and
    // is held to 24 or 21 below. The minimum of 1 avoids dividing by zero for an empty legend.
    const float limit = (face_w - 4 * s) / (0.64f * static_cast<float>(std::max<std::size_t>(1, char_count(legend.main))));
    if (legend.second.empty()) {
        centred_text(list, FontFamily::Monospace, std::min(24 * s, limit), centre_x, face_min.y + face_h / 2,
                     C64KeyboardColours::main_legend, legend.main);
        return;
    }
    centred_text(list, FontFamily::Monospace, std::min(21 * s, limit), centre_x, face_min.y + face_h * 0.35f,
                 C64KeyboardColours::main_legend, legend.main);
    centred_text(list, FontFamily::Monospace, 12 * s, centre_x, face_min.y + face_h * 0.76f,
                 C64KeyboardColours::second_legend, legend.second);
}

// The area's height is not read: one scale serves both directions, so an area of other proportions
// is overrun or left partly empty.
void pictured_keyboard_caps(ImDrawList* list, const LiveBox& area) {
    const float s = area.width / kC64KeyboardLayoutWidth;
    for (const C64KeyPlace& place : c64_keyboard_layout()) {
        const LiveBox key{area.x + s * place.left, area.y + s * place.top, s * (place.right - place.left),
                          s * (place.bottom - place.top)};
        keyboard_key_caps(list, key, place.key, s);
    }
}

std::optional<std::string> pictured_keyboard_show(ImDrawList* list, const LiveBox& area,
                                                  const std::vector<std::string>* latched, bool menu_enabled,
                                                  std::optional<ImVec2> pressed_at) {
    const float s = area.width / kC64KeyboardLayoutWidth;
    std::optional<std::string> clicked;
    std::optional<std::string> under_press;
    for (const C64KeyPlace& place : c64_keyboard_layout()) {
        const LiveBox key{area.x + s * place.left, area.y + s * place.top, s * (place.right - place.left),
                          s * (place.bottom - place.top)};
        const bool is_menu = place.key == "menu";
        const bool interactive = is_menu ? menu_enabled : latched != nullptr;
        // ImGui asserts on an invisible button of zero size, which a collapsed area would produce.
        if (!interactive || key.width <= 0 || key.height <= 0) continue;
        if (pressed_at && contains(key, *pressed_at)) under_press = std::string(place.key);
        ImGui::SetCursorScreenPos(ImVec2(key.x, key.y));
        ImGui::PushID("c64-photo-key");
        ImGui::InvisibleButton(std::string(place.key).c_str(), ImVec2(key.width, key.height));
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        const ImVec2 inset_min(key.x + s, key.y + s);
        const ImVec2 inset_max(key.x + key.width - s, key.y + key.height - s);
        const bool is_latched =
            latched && std::find(latched->begin(), latched->end(), place.key) != latched->end();
        if (is_latched) {
            list->AddRectFilled(inset_min, inset_max, colour(C64KeyboardColours::latched_overlay), 3);
        } else if (hovered || held) {
            list->AddRectFilled(inset_min, inset_max, colour(C64KeyboardColours::hover_overlay), 3);
        }
        if (latched) {
            // Box and glyph are sized from the key's height alone, so wide keys get the same box:
            // a height of 50 gives 31 by 36 with text of 27.
            if (const auto glyph = keyboard_key_cap_glyph(*latched, place.key)) {
                const float box_w = 0.62f * key.height;
                const float box_h = 0.72f * key.height;
                const float cx = key.x + key.width / 2;
                const float cy = key.y + key.height / 2;
                list->AddRectFilled(ImVec2(cx - box_w / 2, cy - box_h / 2), ImVec2(cx + box_w / 2, cy + box_h / 2),
                                    colour(C64KeyboardColours::glyph_box), 2);
                centred_text(list, FontFamily::DiskMono, 0.54f * key.height, cx, cy, C64KeyboardColours::glyph,
                             utf8_of(*glyph));
            }
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = std::string(place.key);
    }
    if (!pressed_at) return clicked;
    // With a press point the toolkit's own choice is dropped, and with it the hover test that
    // respects windows on top, hence covered_at. A press between keys, or on one that is not
    // clickable, answers nothing even if the pointer has since reached a key.
    if (!under_press || !ImGui::IsMouseClicked(ImGuiMouseButton_Left) || covered_at(*pressed_at)) return std::nullopt;
    return under_press;
}

std::optional<std::vector<std::string>> petscii_palette_panel(bool enabled) {
    std::optional<std::vector<std::string>> result;
    menu_section_label("PETSCII");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    ImGui::PushID("petscii-characters");
    if (!enabled) ImGui::BeginDisabled();
    const auto entries = petscii_palette_entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Eight to a row: entries 0, 8 and 16 start a new line.
        if (i % 8 != 0) ImGui::SameLine();
        const std::string glyph = utf8_of(entries[i].glyph);
        // All buttons share the label "##glyph"; the index keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        // Read before the button, which moves the cursor on; the glyph is then centred 13 pixels
        // into the 26 pixel square.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Button("##glyph", ImVec2(26, 26))) result = petscii_palette_keys(entries[i]);
        centred_text(ImGui::GetWindowDrawList(), FontFamily::DiskMono, 18, at.x + 13, at.y + 13, 0xFFFFFFFF, glyph);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", petscii_palette_tooltip(entries[i]).c_str());
        ImGui::PopID();
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    // Outside the disabled block, so the row is given `enabled` itself.
    if (menu_item(IconKind::Code, tr("Switch character set (Shift + C=)"), "", enabled, MenuItemKind::Normal).clicked) {
        result = std::vector<std::string>{"left_shift", "commodore"};
    }
    return result;
}

}  // namespace varnwick
