/*
 * Builds the common ground for custom-drawn widgets on top of ImGui's internal item calls.
 * sense_rect reserves space, registers the item and turns ImGui's button logic into a Response,
 * taking keyboard focus from has_keyboard_focus. RightToLeftRow remembers item sizes in widget
 * memory under its id, because it must place an item before drawing reveals how wide it is.
 */
#include "app/widgets/layout.hpp"

#include <imgui_internal.h>

#include <vector>

#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {

bool layout_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

bool has_keyboard_focus(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    if (id == 0) return false;
    if (g.ActiveId == id && g.ActiveIdSource != ImGuiInputSource_Mouse) return true;
    return g.NavId == id && !g.NavDisableHighlight && g.NavWindow == g.CurrentWindow;
}

Response label(std::string_view text, FontFamily family, float size, Rgba colour) {
    FontScope font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
    text_unformatted(text, ControlChars::Bridged);
    ImGui::PopStyleColor();
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    return r;
}

void space_y(float points) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Moves the cursor only: the space is exact, with no item spacing added.
    w->DC.CursorPos.y += points;
    // Raising the maximum makes the window's content size include the space even when no item
    // follows.
    w->DC.CursorMaxPos.y = ImMax(w->DC.CursorMaxPos.y, w->DC.CursorPos.y);
}

Response sense_rect(ImGuiID id, ImVec2 size, bool clicks, bool enabled) {
    Response r;
    r.id = id;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    r.min = bb.Min;
    r.max = bb.Max;
    // A clipped item returns with its rectangle but no hover or click. Id 0 keeps a non-clickable
    // rectangle out of keyboard navigation.
    if (!ImGui::ItemAdd(bb, clicks ? id : 0)) return r;
    if (clicks && enabled) {
        bool hovered = false, held = false;
        r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
        r.hovered = hovered;
        r.held = held;
        r.focused = has_keyboard_focus(id);
    } else {
        r.hovered = ImGui::IsMouseHoveringRect(bb.Min, bb.Max) &&
                    ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    return r;
}

namespace {
struct RowSizes {
    std::vector<ImVec2> sizes;
};
}  // namespace

RightToLeftRow::RightToLeftRow(ImGuiID id, float right, float center_y, float spacing)
    : id_(id), x_(right), center_y_(center_y), spacing_(spacing) {}

void RightToLeftRow::add(const std::function<void()>& draw) {
    RowSizes& memory = widget_memory().get_or<RowSizes>(id_, RowSizes{});
    if (memory.sizes.size() <= static_cast<std::size_t>(index_)) memory.sizes.resize(index_ + 1, ImVec2(0, 0));
    const ImVec2 known = memory.sizes[index_];
    const float gap = index_ == 0 ? 0.0f : spacing_;
    // With right edge 300, spacing 8 and remembered widths 40 and 60, the items start at 260 and
    // 192. Sizes are remembered by call position, so the order of add calls should stay the same
    // between frames.
    const float x = x_ - gap - known.x;
    ImGui::SetCursorScreenPos(ImVec2(x, center_y_ - known.y * 0.5f));
    draw();
    const ImVec2 size = ImGui::GetItemRectSize();
    if (size.x != known.x || size.y != known.y) {
        memory.sizes[index_] = size;
        // The item was placed using an outdated size, so another frame is needed to draw it in the
        // right place.
        request_frame();
    }
    x_ = x_ - gap - size.x;
    ++index_;
}

}  // namespace varnwick
