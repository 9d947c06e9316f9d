/*
 * Lays one borderless window over the given area and draws either both panes side by side or just
 * the active one in it. What each pane reports goes back into the application object: the active
 * side, queued commands, the pane's rectangle and an open path field. Changed columns are saved
 * once, after the last pane is drawn.
 */
#include "app/app_central.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <span>

#include "app/app.hpp"
#include "app/panes/pane_frame.hpp"
#include "app/theme.hpp"

namespace varnwick {
namespace {

// One pane; its output makes it active when it was pressed or asked for
// commands, and its commands join the pending list.
bool show_side(App& app, unsigned side, const ImRect& region, bool is_active) {
    // A reference, because the span below views the settings' own seven widths: whatever is
    // written through it is already in the settings when they are saved.
    auto& widths = side == 0 ? app.settings.col_widths_left : app.settings.col_widths_right;
    PaneInputs in{side,
                  is_active,
                  std::span<float, 7>(widths),
                  side == 0 ? app.settings.columns_left : app.settings.columns_right,
                  {},
                  nullptr,
                  nullptr};
    PaneOutput out = pane_show(region, app.panes[side], in);
    if (out.pressed || !out.commands.empty()) app.active_side = side;
    for (auto& c : out.commands) app.pending_commands.push_back(std::move(c));
    app.pane_rects[side] = PaneArea{out.region.Min.x, out.region.Min.y, out.region.Max.x, out.region.Max.y};
    if (out.path_field_active) {
        app.path_field_focused = true;
        app.path_field_side = side;
    }
    return out.columns_changed;
}

}  // namespace

void draw_central_area(App& app, float min_x, float min_y, float max_x, float max_y) {
    ImGui::SetNextWindowPos(ImVec2(min_x, min_y));
    ImGui::SetNextWindowSize(ImVec2(max_x - min_x, max_y - min_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // The panes' surface: white, or #22252B in dark mode, tinted by the preset.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(tinted(rgb(0xFFFFFF), rgb(0x22252B))));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    // Cleared before drawing because a pane only ever sets these; otherwise a closed field would
    // still count as focused.
    app.path_field_focused = false;
    app.path_field_side.reset();
    bool columns_changed = false;
    if (app.settings.dual) {
        // Whole-number split shared by both panes: 200 to 1001 gives 600.5, so 600.
        const float mid = std::floor((min_x + max_x) * 0.5f);
        columns_changed |= show_side(app, 0, ImRect(min_x, min_y, mid, max_y), app.active_side == 0);
        // Reads the active side after the left pane ran, so a press there already counts here.
        columns_changed |= show_side(app, 1, ImRect(mid, min_y, max_x, max_y), app.active_side == 1);
    } else {
        const unsigned side = app.active_side;
        // The hidden pane must not keep the rectangle from when it was last drawn.
        app.pane_rects[1 - side].reset();
        columns_changed |= show_side(app, side, ImRect(min_x, min_y, max_x, max_y), true);
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (columns_changed) save_settings_or_toast(app);
}

}  // namespace varnwick
