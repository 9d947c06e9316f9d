/*
 * Draws the function key strip anew on each call and turns clicks into queued commands. A call
 * first looks up the twelve slots in the shortcut table, so a changed binding shows the next time
 * the bar is drawn, then opens a bare window and paints the slots from left to right. The two
 * flags it is given only decide where a state dot appears, and clicked commands leave through the
 * caller's list.
 */
#include "app/panes/fkey_bar.hpp"

#include "app/language.hpp"

#include "app/panes/fkey_bar_model.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "core/shortcut_table.hpp"

#include <fmt/format.h>

namespace varnwick {
namespace {

Rgba key_color(int slot) {
    switch (fkey_slot_color(slot)) {
        case FKeyColor::Accent:
            return pane_colors::accent();
        case FKeyColor::Green:
            return pane_colors::kGreen;
        case FKeyColor::Red:
            return pane_colors::kRed;
        case FKeyColor::Orange:
            return pane_colors::kOrange;
        case FKeyColor::Neutral:
            // Neutral leaves the switch for the grey pair below, which also gives the function a
            // result for a value outside the enum.
            break;
    }
    return pair(rgb(0x64748B), rgb(0x96A4B8));
}

}  // namespace

void fkey_bar_show(const ImRect& bar, bool show_hidden, bool two_panes, std::vector<Command>& pending) {
    std::array<std::optional<KeyBinding>, kFKeyCount> slots;
    // The slots are copied out inside the callback, so the drawing below works without the table.
    read_shortcut_table([&](const ShortcutTable& table) { slots = fkey_slots(table); });

    ImGui::SetNextWindowPos(bar.Min);
    ImGui::SetNextWindowSize(bar.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("fkeys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Begin has already taken the three pushed values, so they are popped here, and the count must
    // match the pushes.
    ImGui::PopStyleVar(3);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rgba surface = pane_colors::surface();
    fill_rect(dl, bar, surface);
    stroke_rect(dl, bar, pane_colors::divider(), 0.0f, 1.0f);

    const ImRect content(bar.Min.x + 12.0f, bar.Min.y + 8.0f, bar.Max.x - 12.0f, bar.Max.y - 8.0f);
    // Twelve slots have eleven gaps of 6 px, hence 66: a bar 1290 px wide leaves 1266 px of
    // content and slots of 100 px.
    const float slot_w = (content.GetWidth() - 66.0f) / 12.0f;
    const float cy = content.GetCenter().y;
    const Rgba label_colour = pair(rgb(0x212737), rgb(0xE2E6EE));
    for (int i = 0; i < kFKeyCount; ++i) {
        const auto& slot = slots[static_cast<std::size_t>(i)];
        if (!slot) continue;  // an unbound key leaves its place empty
        const float left = content.Min.x + static_cast<float>(i) * (slot_w + 6.0f);
        const ImRect r(left, content.Min.y, left + slot_w, content.Max.y);
        const AreaResponse resp = interact(pane_id("fkey", 0, i), r, Sense::Click);
        if (resp.hovered) fill_rect(dl, r, pane_colors::hover_fill(), radius(8));

        const Rgba key = key_color(i);
        const ImRect badge(left + 4.0f, cy - 12.0f, left + 40.0f, cy + 12.0f);
        fill_rect(dl, badge, mix(key, surface, 0.84f), radius(6));
        text_centered(dl, FontFamily::Semibold, 13.0f, badge.GetCenter().x, cy, mix(key, Rgba{0, 0, 0, 255}, 0.1f),
                      fmt::format("F{}", i + 1));

        // Keeps a long label from running into the next slot.
        dl->PushClipRect(ImVec2(r.Min.x + 2.0f, r.Min.y), ImVec2(r.Max.x - 2.0f, r.Max.y), true);
        text_left(dl, FontFamily::Proportional, 13.5f, badge.Max.x + 7.0f, cy, label_colour, tr(slot->label));
        dl->PopClipRect();

        const CommandId id = slot->command.id();
        // The dot follows the command, not the key, so it moves along when the command is bound to
        // another function key.
        if ((id == CommandId::ToggleHidden && show_hidden) || (id == CommandId::ToggleDual && two_panes)) {
            dl->AddCircleFilled(ImVec2(r.Max.x - 7.0f, cy), 3.0f, to_imu32(pane_colors::accent()));
        }
        // The command is only queued here; the caller decides when it runs.
        if (resp.primary_clicked()) pending.push_back(slot->command);
    }
    ImGui::End();
}

}  // namespace varnwick
