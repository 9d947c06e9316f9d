/*
 * Draws a pane's tabs, their menu, the new-tab button and, when the tabs overflow, a list of them
 * all, and gathers what the user asked for. Clicks on tabs only fill in `TabRequests`, so indices
 * and references into the tab list hold for the whole drawing pass. `tab_strip_apply` changes the
 * list afterwards and must be given the same pane. The scroll offset and the last revealed tab
 * live in the pane and carry over from frame to frame.
 */
#include "app/panes/tab_strip.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/pane_painters.hpp"
#include "app/toolkit_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnwick {
namespace {

// Points the strip moves per wheel notch.
constexpr float kWheelStep = 40.0f;

std::string tab_hover_text(const Panel& tab) {
    if (auto url = remote_display_url(tab.location)) return *url;
    return tab.location;
}

// Called in every frame in which the strip overflows; it does nothing unless the button has opened
// the popup. `side` keeps the popups of different panes apart.
void tab_list_popup(const ImRect& button, PaneState& pane, unsigned side, TabRequests& requests) {
    const std::string popup = fmt::format("##tab-list-popup-{}", side);
    const float below = ImGui::GetIO().DisplaySize.y - button.Max.y - 24.0f;
    // Never lower than 120, even if the button sits near the bottom of the display.
    const float list_height = std::clamp(below, 120.0f, 420.0f);
    // The pane lays itself out without window margins; the popup has its own,
    // so that the rows stay inside its rounded frame.
    constexpr float kMargin = 8.0f;
    // The pivot (1, 0) puts the popup's top right corner at the button's bottom right corner, so
    // it grows to the left.
    ImGui::SetNextWindowPos(ImVec2(button.Max.x, button.Max.y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(260.0f, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    const bool open = ImGui::BeginPopup(popup.c_str());
    // Popped before the early return, so that the style stack is balanced whether or not the popup
    // is open.
    ImGui::PopStyleVar();
    if (!open) return;
    const float rows_height = static_cast<float>(pane.tabs.size()) * ImGui::GetTextLineHeightWithSpacing();
    // As wide as the longest title needs, at most 260 points with the popup's margins.
    float widest = 0.0f;
    for (const Panel& tab : pane.tabs)
        widest = std::max(widest, ImGui::CalcTextSize(widget_label(word(panel_title(tab))).c_str()).x);
    // The limit is 260 - 16 = 244 points, which together with both margins gives the popup's
    // maximum width.
    const float width = std::min(widest + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetStyle().ScrollbarSize,
                                 260.0f - 2.0f * kMargin);
    ImGui::BeginChild("tabs", ImVec2(width, std::min(list_height, rows_height + 8.0f)));
    for (std::size_t j = 0; j < pane.tabs.size(); ++j) {
        // Two tabs may have the same title, and the toolkit derives a row's id from its label; the
        // index keeps the ids distinct.
        ImGui::PushID(static_cast<int>(j));
        const std::string title = widget_label(word(panel_title(pane.tabs[j])));
        // The flag keeps the list open after a choice, so several tabs can be tried in turn.
        if (ImGui::Selectable(title.c_str(), j == pane.current, ImGuiSelectableFlags_DontClosePopups)) {
            requests.make_current = j;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

}  // namespace

void tab_strip_show(const ImRect& region, PaneState& pane, const PaneInputs& in, PaneOutput& out,
                    TabRequests& requests) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = region.Min.x;
    const float x1 = region.Max.x;
    const float y0 = region.Min.y;
    const float mid_y = y0 + 19.5f;
    const std::size_t n = pane.tabs.size();
    const TabStripGeometry g = tab_strip_geometry(x0, x1, n);

    line(dl, ImVec2(x0, y0 + 33.5f), ImVec2(x1, y0 + 33.5f), pane_colors::divider());

    // Wheel over an overflowing strip.
    const AreaResponse strip = interact(pane_id("tab-strip", in.side),
                                        ImRect(g.visible_left, y0, g.visible_right, y0 + 34.0f), Sense::Hover, true);
    if (g.overflow && strip.hovered) {
        const ImGuiIO& io = ImGui::GetIO();
        pane.tab_scroll = tab_strip_wheel(pane.tab_scroll, io.MouseWheelH * kWheelStep, io.MouseWheel * kWheelStep);
    }
    // Runs after the wheel and also clamps what the wheel produced. It scrolls to the current tab
    // only when that tab has changed, so the wheel can move it out of view.
    pane.tab_scroll = tab_strip_reveal(g, n, pane.current, pane.revealed, pane.tab_scroll);

    const ImRect visible(g.visible_left, y0 + 5.0f, g.visible_right, y0 + 34.0f);
    dl->PushClipRect(ImVec2(visible.Min.x, y0), ImVec2(visible.Max.x, y0 + 34.0f), true);
    const std::string menu_popup = fmt::format("##tab-menu-{}", in.side);
    for (std::size_t j = 0; j < n; ++j) {
        const float left = g.tab_left(j, pane.tab_scroll);
        const ImRect tab(left, y0 + 5.0f, left + g.width, y0 + 34.0f);
        // The clipped part senses the mouse, while the full rectangle is used for drawing. A tab
        // half under the edge thus keeps its shape but takes no clicks outside the strip.
        ImRect shown = tab;
        shown.ClipWithFull(visible);
        // Clipping moves a tab that lies wholly outside onto the edge, where its width is 0.
        if (shown.GetWidth() <= 0.0f) continue;
        const Panel& panel = pane.tabs[j];
        const bool is_current = j == pane.current;

        const AreaResponse r = interact(pane_id("tab", in.side, static_cast<int>(j)), shown, Sense::Click, true);
        if (is_current) {
            fill_rect(dl, tab, pane_colors::current_tab(in.is_active), radius(7), ImDrawFlags_RoundCornersTop);
        } else if (r.hovered) {
            fill_rect(dl, tab, pane_colors::hover_fill(), radius(7), ImDrawFlags_RoundCornersTop);
        }
        folder_icon_paint(dl, ImVec2(left + 8.0f, mid_y - 7.0f), ImVec2(left + 24.0f, mid_y + 7.0f));

        const std::string title = word(panel_title(panel));
        // The close button starts 14 + 9 = 23 points before the tab's right edge, so the title
        // ends 3 points short of it. A single tab has no button and needs only 6.
        const float cut = tab.Max.x - (n >= 2 ? 26.0f : 6.0f);
        dl->PushClipRect(ImVec2(left, y0), ImVec2(std::max(left, cut), y0 + 34.0f), true);
        text_left(dl, is_current ? FontFamily::Semibold : FontFamily::Proportional, 13.0f, left + 30.0f, mid_y,
                  is_current ? pane_colors::strong_text() : pane_colors::muted(), title);
        dl->PopClipRect();
        if (r.hovered) area_hover_text(r, tab_hover_text(panel));

        if (n >= 2) {
            const ImRect close(tab.Max.x - 14.0f - 9.0f, mid_y - 9.0f, tab.Max.x - 14.0f + 9.0f, mid_y + 9.0f);
            // A close button cut by the strip's edge is left out entirely, so it can be neither
            // seen nor clicked in part.
            if (close.Min.x >= visible.Min.x && close.Max.x <= visible.Max.x) {
                const AreaResponse x = interact(pane_id("tab-x", in.side, static_cast<int>(j)), close, Sense::Click);
                if (x.hovered) fill_rect(dl, close, pane_colors::close_hover(), radius(5));
                const ImVec2 c = close.GetCenter();
                icon_paint(dl, ImVec2(c.x - 5.0f, c.y - 5.0f), ImVec2(c.x + 5.0f, c.y + 5.0f), IconKind::Close,
                           pane_colors::muted());
                if (x.primary_clicked()) requests.close = j;
            }
        }
        if (r.primary_clicked()) requests.make_current = j;
        // Closing is only requested; the loop goes on with all `n` tabs still in place.
        if (r.middle_clicked()) requests.close = j;
        if (r.secondary_clicked() && in.menus != nullptr && in.menus->tab_menu) {
            // The popup stays open over many frames, so the index has to outlive this one.
            ImGui::GetStateStorage()->SetInt(pane_id("tab-menu-index", in.side), static_cast<int>(j));
            ImGui::OpenPopup(menu_popup.c_str());
        }
    }
    dl->PopClipRect();

    // The tab menu of the tab that was clicked last.
    // The tab index lives in the pane's storage: read it before the popup
    // becomes the current window.
    const int j = ImGui::GetStateStorage()->GetInt(pane_id("tab-menu-index", in.side), -1);
    if (ImGui::BeginPopup(menu_popup.c_str())) {
        // The stored index can be out of date, since tabs may have been closed after it was
        // written. It is checked against this frame's count before use.
        if (in.menus != nullptr && in.menus->tab_menu && j >= 0 && static_cast<std::size_t>(j) < n) {
            TabMenuRecord record{pane.tabs,
                                 static_cast<std::size_t>(j),
                                 in.side,
                                 out.commands,
                                 pane.tabs[static_cast<std::size_t>(j)].location,
                                 requests.make_current,
                                 requests.duplicate,
                                 n,
                                 requests.close};
            in.menus->tab_menu(record);
        }
        ImGui::EndPopup();
    }

    if (g.overflow) {
        const float max_scroll = g.max_scroll(n);
        // The fades show that more tabs lie beyond an edge. The half point of tolerance hides them
        // when the strip is practically at its end.
        if (pane.tab_scroll > 0.5f) {
            tab_strip_edge_fade(y0, y0 + 34.0f, dl, g.visible_left, g.visible_left + 24.0f, true);
        }
        if (pane.tab_scroll < max_scroll - 0.5f) {
            tab_strip_edge_fade(y0, y0 + 34.0f, dl, g.visible_right - 24.0f, g.visible_right, false);
        }
    }

    // New tab.
    const float plus_x = new_tab_button_x(g, x1, n, pane.tab_scroll);
    const ImRect plus(plus_x - 12.0f, mid_y - 12.0f, plus_x + 12.0f, mid_y + 12.0f);
    const AreaResponse p = interact(pane_id("tab-plus", in.side), plus, Sense::Click);
    if (p.hovered) fill_rect(dl, plus, pane_colors::hover_fill(), radius(6));
    icon_paint(dl, ImVec2(plus.Min.x + 5.0f, plus.Min.y + 5.0f), ImVec2(plus.Max.x - 5.0f, plus.Max.y - 5.0f),
               IconKind::Plus, pane_colors::muted());
    area_hover_text(p, tr("New tab (Ctrl+T)"));
    // A new tab goes out as a command, not as a tab request.
    if (p.primary_clicked()) out.commands.emplace_back(CommandId::NewTab);

    // All tabs.
    if (g.overflow) {
        // Spans x1 - 30 to x1 - 6, next to the new-tab button, which takes x1 - 58 to x1 - 34 when
        // the strip overflows.
        const ImRect list(x1 - 18.0f - 12.0f, mid_y - 12.0f, x1 - 18.0f + 12.0f, mid_y + 12.0f);
        const AreaResponse l = interact(pane_id("tab-list", in.side), list, Sense::Click);
        if (l.hovered) fill_rect(dl, list, pane_colors::hover_fill(), radius(6));
        icon_paint(dl, ImVec2(list.Min.x + 6.0f, list.Min.y + 6.0f), ImVec2(list.Max.x - 6.0f, list.Max.y - 6.0f),
                   IconKind::ChevronDown, pane_colors::muted());
        if (l.hovered) area_hover_text(l, trf("All tabs ({})", n));
        const std::string popup = fmt::format("##tab-list-popup-{}", in.side);
        // While the list is open the strip takes no press: a click on the
        // button closes the list (as any click outside it does) without
        // opening it again.
        if (l.primary_clicked()) ImGui::OpenPopup(popup.c_str());
        // Drawn after the tabs, so a choice in the list replaces a tab click of the same frame.
        tab_list_popup(list, pane, in.side, requests);
    }
}

// Call it once drawing is finished: inserting or erasing tabs invalidates references into the
// list.
void tab_strip_apply(PaneState& pane, const TabRequests& requests, PaneOutput& out) {
    apply_tab_requests(
        pane.tabs, pane.current, requests, [](const Panel& p) { return panel_duplicate(p); },
        [&](Panel closed) {
            // The executor releases the server once nothing uses it any more.
            out.commands.push_back(Command::with_path(CommandId::TrackServer, closed.location));
        });
}

}  // namespace varnwick
