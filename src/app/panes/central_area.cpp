/*
 * Lays out and draws the central window in each frame: one pane, two panes side by side, or the
 * active pane beside the quick view. CentralPanes carries both the input and the results. Each
 * pane's output is collected while drawing and applied after the window has ended, so no pane
 * changes the active side or the command queue while another is being drawn. The side whose path
 * field is active goes into widget memory, where pane_path_field_side finds it.
 */
#include "app/panes/central_area.hpp"

#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_frame.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/widget_memory.hpp"

#include <cmath>

namespace varnwick {

// Returns true when a pane reports changed columns. With no_dialog false the panes are still drawn
// and their rectangles, drop reports and column changes kept, but drags, presses and commands are
// dropped.
bool central_panes_show(const ImRect& area, CentralPanes& c, bool no_dialog) {
    // Cleared first, so a pane that is not shown in this frame leaves no rectangle or drop target
    // from an earlier one.
    c.pane_rects = {};
    c.drop_reports = {};

    ImGui::SetNextWindowPos(area.Min);
    ImGui::SetNextWindowSize(area.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(pane_colors::surface()));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Begin has already taken these values; popping them here keeps them from reaching the
    // content. The count must match the three pushes above.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    struct Half {
        ImRect rect;
        int side = -1;  // -1: the quick view
    };
    Half halves[2];
    int half_count = 0;
    // An active side beyond 1 is treated as the left pane for layout; c.active_side itself is not
    // corrected here.
    const unsigned active = c.active_side > 1 ? 0 : c.active_side;
    if (!c.quick_view_on && !c.two_panes) {
        halves[half_count++] = {area, static_cast<int>(active)};
    } else {
        // The divider sits on a whole coordinate and each half stops 0.5 short of it. For an area
        // from 0 to 1001 the middle rounds to 501, so the left half ends at 500.5 and the right
        // one starts at 501.5.
        const float x = std::round((area.Min.x + area.Max.x) * 0.5f);
        line(ImGui::GetWindowDrawList(), ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), pane_colors::divider());
        const ImRect left(area.Min.x, area.Min.y, x - 0.5f, area.Max.y);
        const ImRect right(x + 0.5f, area.Min.y, area.Max.x, area.Max.y);
        // The quick view wins over two panes: it takes the inactive half, and the active pane
        // stays on its own side.
        if (c.quick_view_on) {
            c.quick_view_side = 1 - active;
            halves[half_count++] = {active == 0 ? left : right, static_cast<int>(active)};
            halves[half_count++] = {active == 0 ? right : left, -1};
        } else {
            halves[half_count++] = {left, 0};
            halves[half_count++] = {right, 1};
        }
    }

    struct Report {
        unsigned side;
        PaneOutput out;
    };
    std::vector<Report> reports;
    for (int h = 0; h < half_count; ++h) {
        const Half& half = halves[h];
        ImGui::SetCursorScreenPos(half.rect.Min);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
        ImGui::BeginChild(pane_id("pane-half", static_cast<unsigned>(h)), half.rect.GetSize(), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
        if (half.side < 0) {
            // Shows the current tab of the active pane, so `current` must be a valid index into
            // its tabs.
            if (c.quick_view) c.quick_view(half.rect, c.panes[active].tabs[c.panes[active].current]);
        } else {
            const auto side = static_cast<unsigned>(half.side);
            PaneInputs in{side,
                          !c.two_panes && !c.quick_view_on ? true : side == active,
                          std::span<float, 7>(*c.widths[side]),
                          c.columns[side],
                          c.ultimate_servers,
                          c.menus};
            if (c.quick_view_on) in.is_active = true;
            c.pane_rects[side] = half.rect;
            reports.push_back({side, pane_show(half.rect, c.panes[side], in)});
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    ImGui::End();

    bool save = false;
    int path_field = -1;
    for (Report& r : reports) {
        // If both panes report an active path field, the first one drawn wins.
        if (r.out.path_field_active && path_field < 0) path_field = static_cast<int>(r.side);
        c.drop_reports[r.side] = PaneDropReport{r.out.drop_target, r.out.list_rect, std::move(r.out.row_targets)};
        if (r.out.columns_changed) save = true;
    }
    // Written in each frame, also as -1, so the stored side cannot outlive the field.
    widget_memory().set(memory_id("path-field-side"), path_field);
    if (!no_dialog) return save;
    const ImGuiIO& io = ImGui::GetIO();
    for (Report& r : reports) {
        // A drag makes its pane active. The request's last value is true for Shift without Ctrl.
        if (r.out.drag_paths) {
            c.active_side = r.side;
            c.drag_out = DragOutRequest{std::move(*r.out.drag_paths), r.side, io.KeyShift && !io.KeyCtrl};
        }
        // Has to be tested before the commands are moved out. When both panes qualify, the later
        // one ends up active.
        if (r.out.pressed || !r.out.commands.empty()) c.active_side = r.side;
        for (Command& cmd : r.out.commands) c.pending.push_back(std::move(cmd));
    }
    return save;
}

// Gives nothing before the first frame has stored a value, or while no path field is active.
std::optional<unsigned> pane_path_field_side() {
    const int* v = widget_memory().find<int>(memory_id("path-field-side"));
    if (v == nullptr || *v < 0) return std::nullopt;
    return static_cast<unsigned>(*v);
}

}  // namespace varnwick
