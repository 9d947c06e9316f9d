/*
 * Draws one frame of a pane's table and applies what the pointer does to it. file_list_show works
 * out the column spans, runs the header, settles the rubber band and the scroll offset, and only
 * then begins the rows child window, whose visible range goes to file_rows_show. What must outlive
 * the frame sits in the tab (scroll offset, view metrics, selection snapshot) and in the pane
 * window's storage, which remembers the rows window. A forced offset has to be set before
 * BeginChild, because the rows are placed by the scroll position read after it.
 */
#include "app/panes/file_list.hpp"

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/file_rows.hpp"
#include "app/panes/list_scroll.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/row_state.hpp"
#include "app/panes/status_line.hpp"
#include "app/panes/text_elide.hpp"
#include "app/widget_memory.hpp"
#include "domain/place.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnwick {
namespace {

constexpr float kHeaderHeight = 30.0f;
constexpr float kHeaderGap = 4.0f;
constexpr float kHeaderFont = 11.5f;
constexpr float kMessageMargin = 12.0f;

// Runs the grips before the cells, so a width dragged in this frame is already stored when the
// header menu gets in.widths; the cells themselves still use the spans computed before the drag
// and follow one frame later.
void header_show(ImDrawList* dl, const ImRect& header, const ColumnSpans& spans, Panel& tab, const PaneInputs& in,
                 PaneOutput& out) {
    const std::uint64_t key = pane_key(in.side);
    const ImGuiIO& io = ImGui::GetIO();

    // Resize grips. The hot grip of the last frame is painted below.
    const std::optional<unsigned> hot_before = column_grip_hot(key);
    std::optional<unsigned> hot_now;
    const float slack = name_slack(spans);
    for (const ColumnGrip& grip : column_grips(spans)) {
        const ImRect area(grip.x - kGripHalfWidth, header.Min.y, grip.x + kGripHalfWidth, header.Max.y);
        const AreaResponse r =
            interact(pane_id("col-grip", in.side, static_cast<int>(grip.index)), area, Sense::ClickAndDrag);
        if (r.hovered || r.dragged || r.drag_started) {
            hot_now = grip.index;
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        }
        // Start position, width and limit are frozen here, so later frames work from the whole
        // pointer travel and not from a width that has already changed. A column of 120 px with 80
        // px of slack can grow to 200 during this drag.
        if (r.drag_started) {
            const auto span = spans.others[grip.index];
            const float start_width = span ? span->width() : in.widths[grip.index];
            column_drag_set(
                key, ColumnDrag{r.press_pos.x, start_width, std::max(start_width + slack, kColumnMinWidth), grip.sign});
        }
        const ColumnDrag* drag = column_drag_get(key);
        // This also runs on the frame of the release, before the drag is cleared below, so the
        // final pointer position counts. The width is written on each frame of the drag, but
        // columns_changed waits for the release, which keeps the caller from saving the settings
        // for every small move.
        if ((r.dragged || r.drag_stopped) && drag != nullptr && ImGui::IsMousePosValid()) {
            const ColumnDrag& d = *drag;
            in.widths[grip.index] = column_drag_width(d.start_x, d.start_width, d.max_width, d.sign, io.MousePos.x);
        }
        if (r.primary_clicked() && r.toolkit_double) {
            in.widths[grip.index] = default_column_widths[grip.index];
            out.columns_changed = true;
        }
        if (r.drag_stopped) {
            column_drag_clear(key);
            out.columns_changed = true;
        }
    }
    column_grip_hot_set(hot_now, key);

    // Background.
    fill_rect(dl, header, pane_colors::header_fill(), radius(8));

    // Cells.
    const float c = header.GetCenter().y;
    // Read before the loop on purpose: a click changes tab.sort_key partway through the cells, and
    // the arrow then moves to the new column in the next frame.
    const int sort_kind = static_cast<int>(tab.sort_key);
    int i = 0;
    thread_local std::string elided;
    for (int kind : header_kinds(in.columns)) {
        const auto cell = column_header_info(static_cast<ColumnKind>(kind), spans);
        if (!cell) continue;
        const float x0 = cell->left;
        const float x1 = cell->right;
        // The click area stops 5 px short of both edges, the same as kGripHalfWidth, so a title
        // and the grip on its edge do not compete for the same pixels.
        const AreaResponse r = interact(pane_id("head", in.side, i),
                                        ImRect(x0 + 5.0f, header.Min.y, x1 - 5.0f, header.Max.y), Sense::Click);
        if (i > 0) {
            const bool hot = kind != 0 && hot_before && *hot_before == static_cast<unsigned>(kind - 1);
            line(dl, ImVec2(x0, c - 9.0f), ImVec2(x0, c + 9.0f),
                 hot ? pane_colors::accent() : pane_colors::header_separator(), hot ? 2.0f : 1.0f);
        }
        const std::string_view title = cell->title;
        const bool is_sort = kind == sort_kind;
        // The text starts 12 px in and leaves 8 px free at the right; the sorted column gives up
        // 18 more for its arrow. A 100 px cell thus has 80 px for its title, or 62 when sorted.
        const float max_w = std::max(0.0f, x1 - (x0 + 12.0f) - 8.0f - (is_sort ? 18.0f : 0.0f));
        elide_end_into(elided, title, max_w, "...",
                       font_measure(font_for(FontFamily::Proportional, kHeaderFont), kHeaderFont));
        dl->PushClipRect(ImVec2(x0, header.Min.y), ImVec2(x1, header.Max.y), true);
        text_left(dl, FontFamily::Proportional, kHeaderFont, x0 + 12.0f, c,
                  r.hovered ? pane_colors::accent() : pane_colors::header_title(), elided);
        if (is_sort) {
            const float x = x1 - 12.0f;
            const ImU32 col = to_imu32(pane_colors::header_title());
            if (tab.sort_ascending) {
                dl->AddTriangleFilled(ImVec2(x - 4.5f, c + 2.5f), ImVec2(x + 4.5f, c + 2.5f), ImVec2(x, c - 3.0f), col);
            } else {
                dl->AddTriangleFilled(ImVec2(x - 4.5f, c - 2.5f), ImVec2(x + 4.5f, c - 2.5f), ImVec2(x, c + 3.0f), col);
            }
        }
        dl->PopClipRect();
        if (elided != title) area_hover_text(r, title);
        if (r.primary_clicked()) {
            // A click on the sorted column flips its direction, while another column starts
            // ascending whatever the old direction was. The re-sort has to come after both fields
            // are set.
            if (is_sort) {
                tab.sort_ascending = !tab.sort_ascending;
            } else {
                tab.sort_key = cell->sort;
                tab.sort_ascending = true;
            }
            panel_resort(tab);
        }
        if (r.secondary_clicked() && in.menus != nullptr && in.menus->column_header_menu) {
            open_pane_popup(pane_id("column-header-menu", in.side));
        }
        ++i;
    }
    // Begun once, outside the cell loop, under the id the cells open it with, so one menu serves
    // the whole header.
    if (begin_pane_popup(pane_id("column-header-menu", in.side))) {
        if (in.menus != nullptr && in.menus->column_header_menu) {
            in.menus->column_header_menu(out, out.columns_changed, in.side, in.widths);
        }
        ImGui::EndPopup();
    }
}

// The scrolling window of the rows, remembered so that an offset can be forced
// onto it before it is laid out in the frame.
ImGuiWindow* rows_window(unsigned side) {
    // Null until file_list_show has stored the window at the end of its first frame for this side,
    // so callers must test the result. GetStateStorage is that of the current window, which is why
    // this must not be called between BeginChild and EndChild.
    return static_cast<ImGuiWindow*>(ImGui::GetStateStorage()->GetVoidPtr(pane_id("rows-window", side)));
}

}  // namespace

// A kind outside 0 to 7 gives an empty title and is not cast to the enum.
std::string_view column_title(int kind) {
    if (kind < 0 || kind >= kColumnKinds) return {};
    return tr(column_title(static_cast<ColumnKind>(kind)));
}

// The order of the tests decides which message wins: listing error, loading, filter error, empty
// folder, nothing found. Apart from a server's share list with no folders or files counted, a
// message needs an error or a visible count of zero, so a folder still loading with rows on screen
// shows none.
std::optional<ListMessage> file_list_message(const Panel& tab) {
    // The ".." row leads out of the folder: it is no entry of it. Counted
    // without a pass over the rows: this runs every frame.
    const std::size_t v = status_visible_count(tab);
    // Stops at the first entry that is not "..".
    const bool no_entries =
        std::all_of(tab.entries.begin(), tab.entries.end(), [](const FileEntry& e) { return e.is_parent; });
    const bool share_list = place_classes(tab.location).kind == LocationKind::SmbServer;
    const bool shown = tab.listing_error || v == 0 || (share_list && tab.folder_count == 0 && tab.file_count == 0);
    if (!shown) return std::nullopt;
    if (tab.listing_error) {
        if (share_list) {
            return ListMessage{
                trf("Could not list shares: {}. Press Ctrl+K to connect with credentials.", word(*tab.listing_error)),
                true};
        }
        return ListMessage{trf("Failed to read the folder: {}", word(*tab.listing_error)), true};
    }
    if (tab.listing) return ListMessage{std::string(tr("Loading…")), false};
    if (tab.filter_error) return ListMessage{word(*tab.filter_error), true};
    // no_entries is also true for an empty vector, so no rows at all and a lone ".." both count as
    // an empty folder. Past this point there are entries, but none of them counts as visible.
    if (no_entries) {
        return ListMessage{std::string(share_list ? tr("No visible shared folders") : tr("Folder is empty")), false};
    }
    return ListMessage{std::string(tr("Nothing found")), false};
}

void file_list_show(const ImRect& list_rect, Panel& tab, const PaneInputs& in, PaneOutput& out) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const bool grid = tab.tiles_view;
    const float row_h = grid ? kGridRowHeight : kListRowHeight;
    const std::optional<OpenFeedback> feedback = open_feedback_get();
    const double now = ImGui::GetTime();
    const ColumnSpans spans = column_spans(list_rect.Min.x, list_rect.Max.x, in.widths, in.columns);

    if (!grid) {
        header_show(dl, ImRect(list_rect.Min.x, list_rect.Min.y, list_rect.Max.x, list_rect.Min.y + kHeaderHeight),
                    spans, tab, in, out);
    }
    const ImRect body =
        grid ? list_rect
             : ImRect(list_rect.Min.x, list_rect.Min.y + kHeaderHeight + kHeaderGap, list_rect.Max.x, list_rect.Max.y);
    out.list_rect = body;

    // Tiles per row; a change brings the cursor back into view.
    const std::size_t columns = grid ? grid_columns(list_rect.GetWidth()) : 1;
    if (columns != tab.tiles_per_row) {
        tab.scroll_to_cursor = true;
        tab.tiles_per_row = static_cast<std::uint32_t>(columns);
    }
    // The folder that receives files dropped on the pane.
    if (!tab.paths && !tab.location.empty() && place_classes(tab.location).kind != LocationKind::SmbServer) {
        out.drop_target = tab.location;
    } else {
        // A tab with paths set, an empty location or a server's share list has no single folder to
        // receive files, so a target left in out is cleared.
        out.drop_target.reset();
    }

    // A folder that failed to load shows its error alone: the rows left from
    // the last listing are no longer what the folder holds.
    const std::size_t v = tab.listing_error ? 0 : tab.visible.size();
    const std::size_t rows = row_count(v, columns);
    // The part of the body the pane shows: the table may be wider and scroll
    // sideways.
    const ImRect shown = ImGui::GetCurrentWindow()->InnerClipRect;
    const float message_left = std::max(body.Min.x, shown.Min.x) + kMessageMargin;
    const float message_right = std::min(body.Max.x, shown.Max.x) - kMessageMargin;
    const bool share_list = place_classes(tab.location).kind == LocationKind::SmbServer;

    // The rubber band.
    bool force_scroll = false;
    std::optional<RubberBandCover> cover;
    float band_px = 0.0f;
    float band_qx = 0.0f;
    // Kept separately because drag_selecting may be cleared below on the frame of the release, and
    // that frame still has to draw the band.
    const bool band_this_frame = tab.drag_selecting;
    if (tab.drag_selecting) {
        // The release ends the band where it happened: what it covers there
        // is the selection.
        if (!ImGui::IsMousePosValid() || (!io.MouseDown[0] && !io.MouseReleased[0])) {
            // The pointer position is unusable, or the button is up without a release in this
            // frame: the band ends and the selection stays as the last frame left it.
            tab.drag_selecting = false;
        } else {
            if (!io.MouseDown[0]) tab.drag_selecting = false;
            const float viewport_h = tab.view_metrics[kMetricViewportHeight];
            const float offset =
                rubber_band_scroll(tab.scroll_offset, io.MousePos.y, body.Min.y, body.Max.y, rows, row_h, viewport_h);
            if (offset != tab.scroll_offset) {
                // Stored before the cover is worked out, so bi.offset already includes the scroll
                // that is forced onto the rows window later in this frame.
                tab.scroll_offset = offset;
                force_scroll = true;
            }
            // Each frame starts again from the snapshot. Adding to the last frame's selection
            // would leave rows marked after the band has shrunk away from them.
            tab.selection = tab.selection_snapshot;
            ImVec2 origin;
            band_px = io.MousePos.x;
            // Without a known press origin the band has no width, but it still starts vertically
            // at the stored anchor.
            band_qx = active_press_origin(&origin) ? origin.x : band_px;
            RubberBandInput bi;
            bi.visible = v;
            bi.columns = columns;
            bi.row_height = row_h;
            bi.body_left = body.Min.x;
            bi.body_top = body.Min.y;
            bi.body_bottom = body.Max.y;
            bi.offset = tab.scroll_offset;
            bi.anchor = tab.view_metrics[kMetricBandAnchor];
            bi.pointer_x = band_px;
            bi.pointer_y = io.MousePos.y;
            bi.press_x = band_qx;
            bi.tile_width = tab.view_metrics[kMetricCellWidth];
            cover = rubber_band_cover(bi);
            if (cover) {
                for (std::size_t r = cover->first_row; r <= cover->last_row; ++r) {
                    // With 4 columns, c1 = 1 and c2 = 2, row 3 covers positions 13 to 14; if only
                    // 14 entries are visible the end is cut to 13. A row whose first covered tile
                    // lies past the last entry ends the loop.
                    const std::size_t a = r * columns + cover->c1;
                    if (a >= v) break;
                    panel_select_range(tab, a, std::min(r * columns + cover->c2, v - 1));
                }
                tab.cursor = cover->cursor;
            }
        }
    }
    // Frames keep coming while the band rests in an edge zone.
    if (band_this_frame) request_frame();

    // Keep the cursor in view. The request waits until the rows'
    // area exists and has measured its height.
    ImGuiWindow* const known_rows = rows_window(in.side);
    if (tab.scroll_to_cursor && !tab.drag_selecting && known_rows != nullptr) {
        tab.scroll_offset =
            scroll_to_cursor(tab.cursor, columns, row_h, tab.scroll_offset, tab.view_metrics[kMetricViewportHeight]);
        tab.scroll_to_cursor = false;
        force_scroll = true;
    }

    // Rows.
    if (force_scroll && known_rows != nullptr) ImGui::SetScrollY(known_rows, tab.scroll_offset);
    ImGui::SetCursorScreenPos(body.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // The content height counts all rows although only those on screen are drawn, so the scroll
    // bar matches the full list: 1000 rows of 20 px would give 20000 px.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, static_cast<float>(rows) * row_h));
    ImGui::BeginChild(pane_id("rows", in.side), body.GetSize(), false, ImGuiWindowFlags_NoNav);
    ImGuiWindow* rows_win = ImGui::GetCurrentWindow();
    {
        // The empty background, inside the rows' area so that it
        // shares their layer; the rows drawn after it take the pointer first.
        // A band started here is followed from the next frame on.
        const AreaResponse bg =
            interact(pane_id("rows-bg", in.side), body, v == 0 ? Sense::Click : Sense::ClickAndDrag, true);
        if (bg.secondary_clicked() && in.menus != nullptr && in.menus->background_menu) {
            open_pane_popup(pane_id("pane-bg-menu", in.side));
        }
        // An empty list has nothing to cover, so it neither starts a band nor clears the
        // selection.
        if (v > 0) {
            if (bg.drag_started && io.MouseDown[0]) {
                tab.drag_selecting = true;
                // With Ctrl the band adds to the marks already there; without it the band starts
                // from an empty selection.
                tab.selection_snapshot = io.KeyCtrl ? tab.selection : Selection();
                // The anchor is measured from the top of the content and not of the screen, so the
                // band's start moves along with the rows when the list scrolls.
                tab.view_metrics[kMetricBandAnchor] = rubber_band_anchor(bg.press_pos.y, body.Min.y, tab.scroll_offset);
                request_frame();
            }
            if (bg.primary_clicked() && !io.KeyCtrl && !io.KeyShift) tab.selection.clear();
        }

        const float scroll_y = ImGui::GetScrollY();
        const float viewport_h = rows_win->InnerRect.GetHeight();
        const ImVec2 origin = ImGui::GetCursorScreenPos();  // content origin, scroll applied
        const RowRange range = visible_row_range(scroll_y, scroll_y + viewport_h, row_h, rows);
        RowsFrame f{tab, in, out, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        f.row_height = row_h;
        f.per_row = columns;
        f.count = v;
        f.list_rect = rows_win->InnerClipRect;
        // Points into a local optional, as f.spans points at the local spans, so nothing may keep
        // f beyond this call.
        f.feedback = feedback ? &*feedback : nullptr;
        f.now = now;
        f.spans = &spans;
        f.share_list = share_list;
        ImVec2 press;
        if (active_press_origin(&press)) f.press_origin = press;
        f.ctrl = io.KeyCtrl;
        f.shift = io.KeyShift;
        f.left = origin.x;
        f.right = origin.x + std::max(0.0f, ImGui::GetContentRegionAvail().x);
        f.origin_y = origin.y;
        f.scroll_y = scroll_y;
        f.body_top = body.Min.y;
        file_rows_show(f, range.first, range.end);
        // Taken from the scroll the window really used, which picks up the wheel and the toolkit's
        // own limit on a forced offset. The height stored next to it is what the band and the
        // scroll to the cursor work with in the next frame.
        tab.scroll_offset = std::max(0.0f, scroll_y);
        tab.view_metrics[kMetricViewportHeight] = viewport_h;
        // Drawn in the rows' own layer so that they lie over the rows.
        rows_win->DrawList->PushClipRect(body.Min, body.Max, true);
        // The message, over the top of the list when rows are drawn too;
        // wrapped to the width the pane shows.
        if (auto msg = file_list_message(tab)) {
            text_wrapped_centered(rows_win->DrawList, FontFamily::Proportional, 12.0f, message_left, message_right,
                                  body.Min.y + 60.0f, body.Min.y + kMessageMargin,
                                  msg->error ? pane_colors::error_message() : pane_colors::message(), msg->text);
        }

        // The band's rectangle.
        if (band_this_frame && cover) {
            const float offset = tab.scroll_offset;
            // Turns content coordinates back into screen ones: an anchor of 250 with offset 100
            // and the body at 80 is drawn at 230.
            const float a = tab.view_metrics[kMetricBandAnchor] - offset + body.Min.y;
            const float b = cover->current - offset + body.Min.y;
            // Among tiles the band is bounded sideways by the press and the pointer; in the list
            // it spans the table, since a row there is a single cell.
            ImRect band =
                grid ? ImRect(std::min(band_px, band_qx), std::min(a, b), std::max(band_px, band_qx), std::max(a, b))
                     : ImRect(body.Min.x + 2.0f, std::min(a, b), body.Max.x - 2.0f, std::max(a, b));
            band.ClipWithFull(body);
            const Rgba acc = pane_colors::accent();
            fill_rect(rows_win->DrawList, band, with_alpha(acc, 28), radius(6));
            stroke_rect(rows_win->DrawList, band, with_alpha(acc, 140), radius(6), 1.0f);
        }
        rows_win->DrawList->PopClipRect();
    }
    // EndChild is due whatever BeginChild returned, and the pops match the one colour and two
    // style variables pushed before it.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // Done after EndChild, when the pane's window is current again, so that rows_window finds the
    // pointer in the same storage in the next frame.
    ImGui::GetStateStorage()->SetVoidPtr(pane_id("rows-window", in.side), rows_win);

    if (begin_pane_popup(pane_id("pane-bg-menu", in.side))) {
        if (in.menus != nullptr && in.menus->background_menu) in.menus->background_menu(tab, out);
        ImGui::EndPopup();
    }
}

}  // namespace varnwick
