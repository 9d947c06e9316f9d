/*
 * Draws the job queue as a floating card in the window's lower right corner, either as one summary
 * row or as the whole list. The jobs are first turned into plain row views, from which heights,
 * texts and buttons are worked out. Drawing never changes the queue: clicks are appended as
 * actions, and queue_panel_apply carries them out on the queue and the expanded flag. The row
 * views and some scratch lists are kept per thread and refilled on use, so a reference to them
 * holds only until the next fill.
 */
#include "app/panes/queue_panel.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/text_elide.hpp"
#include "app/size_texts.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "domain/texts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <variant>

namespace varnwick {
namespace {

constexpr float kCardWidth = 420.0f;
// Also the least height of a row.
constexpr float kTile = 32.0f;
constexpr float kTitleFont = 13.5f;
constexpr float kStateFont = 12.0f;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

Rgba primary_text() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba secondary_text() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba muted_text() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba button_fill() { return tinted(rgb(0xF5F7FB), rgb(0x1C1E24)); }

Rgba tone_color(QueueRowTone t) {
    switch (t) {
        case QueueRowTone::Accent:
            return accent();
        case QueueRowTone::Danger:
            return pane_colors::kRed;
        case QueueRowTone::Success:
            return pane_colors::kGreen;
        case QueueRowTone::Convert:
            return pane_colors::kPurple;
        case QueueRowTone::Archive:
            return pane_colors::kOrange;
    }
    return accent();
}

IconKind tone_icon(QueueRowTone t) {
    switch (t) {
        case QueueRowTone::Accent:
            return IconKind::Copy;
        case QueueRowTone::Danger:
            return IconKind::Trash;
        case QueueRowTone::Success:
            return IconKind::ArrowRight;
        case QueueRowTone::Convert:
            return IconKind::Image;
        case QueueRowTone::Archive:
            return IconKind::Archive;
    }
    return IconKind::Copy;
}

Rgba button_color(QueueButtonColor c) {
    switch (c) {
        case QueueButtonColor::Secondary:
            return secondary_text();
        case QueueButtonColor::Danger:
            return pane_colors::kRed;
        case QueueButtonColor::Muted:
            return muted_text();
        case QueueButtonColor::Accent:
            return accent();
    }
    return secondary_text();
}

// A plain function, so that its address can be passed to queue_row_state_text.
std::string size_text(std::uint64_t bytes) { return format_size(bytes); }

Response text_button(std::string_view text, Rgba text_colour) {
    ButtonLook look;
    look.text = text;
    look.size = 13.5f;
    look.fill = button_fill();
    look.text_color = text_colour;
    look.radius = 5.0f * theme_rounding();
    look.min_width = 76.0f;
    look.pad_x = 16.0f;
    look.pad_y = 4.0f;
    return app_button(look);
}

// Foretells the width of text_button, which is needed to align a button to the right before it is
// drawn. The 32 is twice that button's pad_x and 76 is its min_width, so the two functions must
// change together: a text 30 wide gives 76, one 60 wide gives 92.
float button_width(std::string_view text) {
    return std::max(text_w(FontFamily::Proportional, 13.5f, text) + 32.0f, 76.0f);
}

// A line of text cut with an ellipsis at `width`; the full text on hover.
void one_line(ImDrawList* dl, float x, float cy, float width, float size, Rgba colour, std::string_view text) {
    // Reused between calls to save an allocation per line; text_left has to be done with it before
    // the next call.
    thread_local std::string cut;
    elide_end_into(cut, text, width, kEllipsis, font_measure(font_for(FontFamily::Proportional, size), size));
    text_left(dl, FontFamily::Proportional, size, x, cy, colour, cut);
    // Differs only when something was cut off, so a text that fits gets no tooltip. The hover band
    // reaches 0.7 of the font size above and below the centre line, which is 9.45 each way at size
    // 13.5.
    if (cut != text) {
        const float h = size * 0.7f;
        if (ImGui::IsMouseHoveringRect(ImVec2(x, cy - h), ImVec2(x + width, cy + h)) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
            tooltip_text(text);
        }
    }
}

float line_height(float size) { return text_size(FontFamily::Proportional, size, "Ag").y; }

// Has to add up the same parts that job_row draws, as the list's height is computed from it before
// a row exists. With text lines of 16 and 14 a row is 16 + 3 + 14 = 33 high, and 42 while running,
// for the 6 of the progress bar and the 3 below it. Shorter texts still give the 32 of the tile.
float row_height(const QueueJobView& job) {
    const float text = line_height(kTitleFont) + 3.0f + line_height(kStateFont) +
                       (job.state == QueueRowState::Running ? 6.0f + 3.0f : 0.0f);
    return std::max(kTile, text);
}

// Paints tile, title, state line and buttons at absolute positions from the row's corner p, then
// claims the whole row as one layout item. The two flags say whether the job is at either end of
// the queued ones and go to queue_row_buttons.
void job_row(const QueueJobView& job, bool first_queued, bool last_queued, std::vector<QueuePanelAction>& actions) {
    // Folds the upper half of the job id into the lower, as ImGui takes an int here: 7 stays 7.
    // Keying by job rather than by position lets a button keep its state when rows change order.
    ImGui::PushID(static_cast<int>(job.id ^ (job.id >> 32)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = row_height(job);
    // Narrower by the scrollbar once the list scrolls, so the bar never
    // covers the row's buttons.
    const float width = std::min(kCardWidth, ImGui::GetContentRegionAvail().x);
    const Rgba colour = tone_color(job.tone);
    const Rgba surface = pane_colors::surface();

    const ImRect tile(p.x, p.y, p.x + kTile, p.y + kTile);
    fill_rect(dl, tile, mix(colour, surface, 0.86f), radius(9));
    icon_paint(dl, ImVec2(tile.Min.x + 8.0f, tile.Min.y + 8.0f), ImVec2(tile.Max.x - 8.0f, tile.Max.y - 8.0f),
               tone_icon(job.tone), colour);

    const float col_x = tile.Max.x + 8.0f;
    // Keeps 64 at the right free of text: in a row 420 wide the column starts at 40 and is 420 -
    // 40 - 64 = 316 wide.
    const float col_w = width - (col_x - p.x) - 64.0f;
    float y = p.y;
    const float th = line_height(kTitleFont);
    one_line(dl, col_x, y + th * 0.5f, col_w, kTitleFont, primary_text(), job.title);
    y += th + 3.0f;
    const float sh = line_height(kStateFont);
    const std::string state = queue_row_state_text(job, &size_text);
    switch (job.state) {
        case QueueRowState::Running:
            progress_bar_paint(dl, ImVec2(col_x, y), ImVec2(col_x + col_w, y + 6.0f),
                               queue_progress_fraction(job.done, job.total), colour);
            // The same 6 + 3 that row_height adds for a running job.
            y += 6.0f + 3.0f;
            one_line(dl, col_x, y + sh * 0.5f, col_w, kStateFont, secondary_text(), state);
            break;
        case QueueRowState::Queued:
        case QueueRowState::Cancelled:
            one_line(dl, col_x, y + sh * 0.5f, col_w, kStateFont, muted_text(), state);
            break;
        case QueueRowState::Done:
            one_line(dl, col_x, y + sh * 0.5f, col_w, kStateFont, pane_colors::kGreen, state);
            break;
        case QueueRowState::Failed:
            one_line(dl, col_x, y + sh * 0.5f, col_w, kStateFont, pane_colors::kRed, state);
            break;
    }

    thread_local std::vector<QueueRowButton> buttons;
    queue_row_buttons(job, first_queued, last_queued, buttons);
    // Buttons are laid from the right edge inwards, so the first in the list is the rightmost: in
    // a row 420 wide they start at 394, then at 366.
    float right = p.x + width;
    for (const QueueRowButton& b : buttons) {
        ImGui::SetCursorScreenPos(ImVec2(right - 26.0f, p.y + (h - 26.0f) * 0.5f));
        if (small_icon_button(static_cast<IconKind>(b.icon), button_color(b.color), b.hover).clicked) {
            // Carries the job's id, not its index, because the action is applied after drawing and
            // the order of the jobs may have changed by then.
            actions.push_back({b.action, job.id});
        }
        right -= 26.0f + 2.0f;
    }
    // The buttons moved the layout cursor. Going back and claiming the full rectangle makes the
    // row take the same space however many buttons it has.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(width, h));
    ImGui::PopID();
}

// The title and status stand at the left; the collapse button and, left of it, the pause button
// are centred on the header's height.
void header_row(const std::vector<QueueJobView>& jobs, bool paused, std::vector<QueuePanelAction>& actions) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float title_h = text_size(FontFamily::Semibold, 16.0f, "Ag").y;
    const float status_h = line_height(12.5f);
    // At least 30, because the pause button is placed 15 above the centre line.
    const float h = std::max(title_h + 1.0f + status_h, 30.0f);
    draw_text(dl, p, FontFamily::Semibold, 16.0f, primary_text(), queue_text_title());
    draw_text(dl, ImVec2(p.x, p.y + title_h + 1.0f), FontFamily::Proportional, 12.5f, muted_text(),
              queue_header_status(jobs, paused));

    const float cy = p.y + h * 0.5f;
    const float collapse_x = p.x + kCardWidth - 26.0f;
    ImGui::SetCursorScreenPos(ImVec2(collapse_x, cy - 13.0f));
    if (small_icon_button(IconKind::ChevronDown, secondary_text(), queue_text_collapse_hover()).clicked) {
        // Actions that concern no single job carry the id 0.
        actions.push_back({QueueActionKind::Collapse, 0});
    }
    // Stays empty, and the button is left out, when the queue is neither paused nor has anything
    // pending. The paused case is tested first, so a paused queue can be resumed even with nothing
    // waiting.
    std::string_view label;
    Rgba label_colour = secondary_text();
    if (paused) {
        label = queue_text_resume();
        label_colour = accent();
    } else if (queue_pending_count(jobs) != 0) {
        label = queue_text_pause();
    }
    if (!label.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(collapse_x - 8.0f - button_width(label), cy - 15.0f));
        const Response r = text_button(label, label_colour);
        hover_text(r, queue_text_pause_hover());
        if (r.clicked) actions.push_back({QueueActionKind::TogglePause, 0});
    }
    // Puts the cursor back after the buttons and claims the header's height, so that what follows
    // starts below it.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(kCardWidth, h));
}

// Hands out one list per thread. The next call on that thread refills it, so no reference may be
// kept across calls.
std::vector<QueueJobView>& frame_views(const JobQueue& queue) {
    thread_local std::vector<QueueJobView> views;
    queue_job_views(queue, views);
    return views;
}

}  // namespace

QueueRowTone queue_row_tone(const JobKind& kind) {
    // Goes by the position of the alternative in JobKind. Inserting or reordering alternatives
    // there shifts the tones here without a compile error, and an index not listed, such as 4,
    // gets the archive tone.
    switch (kind.index()) {
        case 0:  // Copy
        case 7:  // AddToArchive
        case 8:  // ImportToDiskImage
            return QueueRowTone::Accent;
        case 6:   // DeleteFromArchive
        case 10:  // Delete
        case 11:  // Recycle
            return QueueRowTone::Danger;
        case 9:   // Move
        case 12:  // RestoreFromRecycleBin
        case 13:  // UndoMove
            return QueueRowTone::Success;
        case 16:  // Convert
            return QueueRowTone::Convert;
        default:  // the archive kinds, Pack and Extract
            return QueueRowTone::Archive;
    }
}

void queue_job_views(const JobQueue& queue, std::vector<QueueJobView>& out) {
    // Emptied but not released, so a list reused from frame to frame keeps its storage.
    out.clear();
    for (const Job& job : queue.jobs) {
        QueueJobView v;
        v.id = job.id;
        v.title = word(job.title);
        v.tone = queue_row_tone(job.kind);
        if (const auto* r = std::get_if<RunningJob>(&job.state)) {
            v.state = QueueRowState::Running;
            v.done = r->done;
            v.total = r->total;
            v.bytes = r->byte_progress;
            // A job that names no current item shows its status text instead.
            v.item = word(r->item_text.empty() ? r->status_text : r->item_text);
        } else if (std::holds_alternative<JobQueued>(job.state)) {
            v.state = QueueRowState::Queued;
        } else if (const auto* d = std::get_if<JobDone>(&job.state)) {
            v.state = QueueRowState::Done;
            v.message = word(d->text);
        } else if (const auto* f = std::get_if<JobFailed>(&job.state)) {
            v.state = QueueRowState::Failed;
            v.message = word(f->message);
        } else {
            // Whatever is left counts as cancelled, so a new kind of job state needs its own
            // branch above.
            v.state = QueueRowState::Cancelled;
        }
        out.push_back(v);
    }
}

// Lays out header, scrolling rows and the button that clears finished jobs, in that order. An
// empty queue ends after the header with a wrapped hint.
void queue_panel_whole(const JobQueue& queue, std::vector<QueuePanelAction>& actions) {
    const std::vector<QueueJobView>& jobs = frame_views(queue);
    header_row(jobs, queue.paused, actions);
    ImGui::Dummy(ImVec2(kCardWidth, 8.0f));
    if (jobs.empty()) {
        ImGui::Dummy(ImVec2(kCardWidth, 6.0f));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const std::string_view text = queue_text_empty();
        ImFont* font = font_for(FontFamily::Proportional, 12.5f);
        // Measured with the same wrap width as the drawing below, because text added straight to
        // the draw list takes no layout space; the Dummy then reserves the measured height.
        const ImVec2 size = font->CalcTextSizeA(12.5f, FLT_MAX, kCardWidth, text.data(), text.data() + text.size());
        ImGui::GetWindowDrawList()->AddText(font, 12.5f, p, to_imu32(muted_text()), text.data(),
                                            text.data() + text.size(), kCardWidth);
        ImGui::Dummy(ImVec2(kCardWidth, size.y));
        return;
    }
    const QueuedEnds ends = queue_queued_ends(jobs);
    // Holds indices into `jobs` in display order, so the views themselves are not moved.
    thread_local std::vector<std::size_t> order;
    queue_whole_order(jobs, order);
    float content = 0.0f;
    // Row heights plus a gap of 10 between neighbours: rows of 32, 42 and 32 make 106 + 20 = 126.
    // Beyond 340 the child stops growing and scrolls.
    for (std::size_t k = 0; k < order.size(); ++k) content += row_height(jobs[order[k]]) + (k > 0 ? 10.0f : 0.0f);
    // Must match the gap in the sum above, or the child would be too short for its rows or leave
    // space under them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 10.0f));
    ImGui::BeginChild("queue-rows", ImVec2(kCardWidth, std::min(content, 340.0f)), false);
    for (std::size_t idx : order) {
        const QueueJobView& j = jobs[idx];
        // Compared by job id, since the display order says nothing about the place among the
        // queued jobs.
        job_row(j, ends.first == j.id, ends.last == j.id, actions);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    if (queue_any_finished(jobs)) {
        ImGui::Dummy(ImVec2(kCardWidth, 8.0f));
        if (text_button(queue_text_clear_finished(), secondary_text()).clicked) {
            actions.push_back({QueueActionKind::ClearFinished, 0});
        }
    }
}

// Shows one job, chosen by queue_summary_job, above a footer line with the button that opens the
// whole list. When there is no such job, nothing is drawn.
void queue_panel_summary(const JobQueue& queue, std::vector<QueuePanelAction>& actions) {
    const std::vector<QueueJobView>& jobs = frame_views(queue);
    const auto shown = queue_summary_job(jobs);
    if (!shown) return;
    // Passed as both the first and the last queued job, whatever its real place in the queue.
    job_row(jobs[*shown], true, true, actions);
    ImGui::Dummy(ImVec2(kCardWidth, 4.0f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = 30.0f;
    const std::string footer = queue_summary_footer(jobs, queue.paused);
    if (!footer.empty()) {
        text_left(ImGui::GetWindowDrawList(), FontFamily::Proportional, 12.0f, p.x, p.y + h * 0.5f, muted_text(),
                  footer);
    }
    const std::string_view whole = queue_text_whole_queue();
    ImGui::SetCursorScreenPos(ImVec2(p.x + kCardWidth - button_width(whole), p.y));
    const Response r = text_button(whole, accent());
    hover_text(r, "Ctrl+J");
    if (r.clicked) actions.push_back({QueueActionKind::Expand, 0});
}

// The result tells whether unfinished jobs remain, not whether the panel was drawn: an expanded
// panel over an idle queue is drawn and still gives false.
bool queue_panel_show(bool expanded, const JobQueue& queue, std::vector<QueuePanelAction>& actions) {
    const bool active = queue_has_unfinished(queue);
    if (!active && !expanded) return false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (1, 1) pins the lower right corner, so the card grows upwards as rows are added.
    // On a display of 1280 by 800 that corner is at (1264, 734).
    ImGui::SetNextWindowPos(ImVec2(display.x - 16.0f, display.y - 66.0f), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowContentSize(ImVec2(kCardWidth, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 14.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius(14));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(pane_colors::surface()));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(pane_colors::divider()));
    ImGui::Begin("queue", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    // Popped right after Begin, so the contents are laid out under the caller's style. The counts
    // must equal the two colours and four variables pushed above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    if (expanded) {
        queue_panel_whole(queue, actions);
    } else {
        queue_panel_summary(queue, actions);
    }
    // ImGui wants End for each Begin, whatever Begin returned.
    ImGui::End();
    return active;
}

// Runs the actions in the order they were recorded. It changes the queue, so it must not run while
// rows are still being drawn from it.
void queue_panel_apply(const std::vector<QueuePanelAction>& actions, JobQueue& queue, bool& expanded) {
    for (const QueuePanelAction& a : actions) {
        switch (a.kind) {
            case QueueActionKind::Expand:
                expanded = true;
                break;
            case QueueActionKind::Collapse:
                expanded = false;
                break;
            case QueueActionKind::TogglePause:
                // A flip, not a set: two of these in one list cancel each other out, while Expand
                // and Collapse can be repeated without effect.
                queue.paused = !queue.paused;
                break;
            case QueueActionKind::ClearFinished:
                queue_clear_finished(queue);
                break;
            case QueueActionKind::Cancel:
                queue_cancel(queue, a.job_id);
                break;
            case QueueActionKind::Retry:
                queue_retry(queue, a.job_id);
                break;
            case QueueActionKind::RemoveFromList:
                queue_remove(queue, a.job_id);
                break;
            case QueueActionKind::Earlier:
                // The flag gives the direction: true moves the job towards the front, false
                // towards the back.
                queue_move(queue, a.job_id, true);
                break;
            case QueueActionKind::Later:
                queue_move(queue, a.job_id, false);
                break;
        }
    }
}

}  // namespace varnwick
