/*
 * Draws the duplicate finder as an immediate-mode dialog: the whole state lives in
 * `DuplicatesWindow`, and each frame reads it, draws one view and writes the user's choices back.
 * `duplicates_dialog_frame` first drains the worker's channel, then shows the enlarged photo, the
 * review, the skipped list, the folder browser or the main window, whichever field is set first in
 * that order. Buttons in the main window set those fields, so the matching view appears a frame
 * later; moving, recycling and undo start from the review. `current_group` indexes both `groups`
 * and `keepers` and also decides the page, so the two vectors must stay equally long.
 */
#include "app/duplicates/duplicates_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/duplicates/duplicates_model.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "app/size_texts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/viewers/viewer_dialog.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Every text goes through the bridge, names included: a name's characters
// beyond the baked ranges (CJK, emoji) then join the atlas as they do in the
// panes. Program texts keep their line breaks; a line holding a name shows
// its stray bytes and controls as the panes show them.
void text_line(std::string_view text) { text_unformatted(text); }
void name_line(std::string_view text) { text_unformatted(text, ControlChars::Bridged); }
// ImGui answers the hover question for the item submitted last, so this must directly follow the
// widget the tip belongs to.
void hover_tip(std::string_view text) {
    if (ImGui::IsItemHovered()) tooltip_text(text);
}

// The part of `path` below `folder`, or the whole path elsewhere; the whole
// path as tooltip.
void relative_path_label(const std::string& path, const std::string& folder) {
    // Keeps the whole path unless the file lies below the folder; a path equal to the folder would
    // otherwise leave an empty label.
    std::string shown = path;
    if (path_starts_with(path, folder) && !paths_equal(path, folder)) {
        // One more character is dropped for the separator unless the folder already ends in one:
        // "/home/a" (7) turns "/home/a/b/c.jpg" into "b/c.jpg" by cutting 8. The `min` keeps
        // `substr` from throwing when the cut would fall past the end of the path.
        shown = path.substr(std::min(path.size(), folder.size() + (folder.ends_with('/') ? 0 : 1)));
    }
    name_line(shown);
    hover_tip(path);
}

// A path without a file name is shown whole, so a row is not left blank.
std::string file_name_text(const std::string& path) { return std::string(path_file_name(path).value_or(path)); }

// Asked again whenever a button needs it, so the buttons follow the folder as it is typed and no
// stored flag has to be kept in step.
bool usable_folder(const DuplicatesWindow& w) { return duplicates_check_root(w.folder).ok(); }

// The tests run from the most general state to the most specific, and later lines rely on earlier
// ones: past the idle test a worker exists, past the scanning test it has a cancel flag, and past
// the progress test there are figures to show.
void progress_area(DuplicatesWindow& w) {
    if (w.idle()) {
        if (!w.status.empty()) text_line(w.status);
        return;
    }
    // A worker without a cancel flag is a move, a recycling or an undo; these send no progress
    // figures, so a fixed text stands for them.
    if (!w.scanning()) {
        text_line(tr("Verifying files and applying changes…"));
        return;
    }
    // Cancelling is a request the worker has yet to answer, so this text stays until the worker is
    // gone from the window.
    if (w.worker->cancel->is_cancelled()) {
        text_line(tr("Cancelling scan…"));
        return;
    }
    if (!w.progress) {
        text_line(tr("Finding media files…"));
        return;
    }
    const ScanProgress& p = *w.progress;
    if (p.phase == ScanPhase::Finding) {
        text_line(trf("Media files found: {}", p.found));
    } else {
        // With 30 of 120 compared the bar stands at 0.25. A total of 0 is taken as 1 to avoid
        // dividing by zero, and the result is capped at 1 should the count pass the total.
        const float fraction =
            std::min(1.0f, static_cast<float>(p.compared) / static_cast<float>(std::max<std::uint64_t>(p.total, 1)));
        const std::string overlay = trf("Compared {} of {} · Duplicate groups: {}", p.compared, p.total, p.groups);
        ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay.c_str());
    }
    relative_path_label(p.current_path, w.folder);
    // At most three recent groups are listed, fewer when the scan has not found that many.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, p.recent.size()); ++i) {
        name_line(trf("{} · {} copies", file_name_text(p.recent[i].path), p.recent[i].copies));
        hover_tip(p.recent[i].path);
    }
}

// The page is derived from the selected group, not stored. With 45 groups and group index 25
// selected, the page is 25 / 20 = 1 and the count is (45 + 19) / 20 = 3, shown as "Page 2 of 3".
// It needs at least one group, which `body` checks before calling.
void pager(DuplicatesWindow& w) {
    const std::size_t page = w.current_group / kDuplicateGroupsPerPage;
    const std::size_t pages = (w.groups.size() + kDuplicateGroupsPerPage - 1) / kDuplicateGroupsPerPage;
    ImGui::BeginDisabled(page == 0);
    // Turning the page selects the first group of the new page; from page index 1 that is group 0.
    // On page 0 the subtraction would wrap round, and the disabled state keeps the button from
    // being pressed there.
    if (ImGui::Button(std::string(tr("Previous")).c_str())) w.current_group = (page - 1) * kDuplicateGroupsPerPage;
    ImGui::EndDisabled();
    ImGui::SameLine();
    text_line(trf("Page {} of {}", page + 1, pages));
    ImGui::SameLine();
    // Disabled on the last page, because the jump would put `current_group` past the end of
    // `groups`.
    ImGui::BeginDisabled(page + 1 >= pages);
    if (ImGui::Button(std::string(tr("Next")).c_str())) w.current_group = (page + 1) * kDuplicateGroupsPerPage;
    ImGui::EndDisabled();
}

// The keeper's picture and facts: size, picture size, times, camera. Beside
// the copies the facts go below the picture; under them, to its right.
void preview_facts(DuplicatesWindow& w, const MediaFile& kept, const RepaintNotifier& repaint, bool beside) {
    // Called on each frame the facts are drawn, with the path of the present keeper, so choosing
    // another copy or group reaches the preview without a separate notice.
    duplicates_preview_load(w.preview, kept.path, repaint);
    const DuplicatePreview& p = w.preview;
    if (p.texture && *p.texture) {
        // The smaller ratio fits the picture into 120 × 86 and keeps its shape: 1200 × 800 gives
        // 0.1 and 0.1075, so it is drawn at 120 × 80. Small pictures are scaled up by the same
        // rule.
        const float scale = std::min(120.0f / static_cast<float>(p.texture->width()),
                                     86.0f / static_cast<float>(p.texture->height()));
        ImGui::Image(p.texture->id(), ImVec2(static_cast<float>(p.texture->width()) * scale,
                                             static_cast<float>(p.texture->height()) * scale));
        hover_tip(tr("Enlarge photo"));
        // Sets the field that makes the next frame show the photo in place of the window. The
        // click test concerns the image, so no other widget may come between.
        if (ImGui::IsItemClicked()) w.enlarged_photo = preview_start(kept.path, true);
        if (!beside) ImGui::SameLine();
    }
    ImGui::BeginGroup();
    name_line(file_name_text(kept.path));
    hover_tip(kept.path);
    std::string size_line = format_size(kept.size);
    // Until the preview has a result, just the name and the size known from the scan are shown.
    // The group has to be closed before this early return, since ImGui needs each BeginGroup
    // matched.
    if (!p.result) {
        text_line(size_line + " …");
        ImGui::EndGroup();
        return;
    }
    const DuplicatePreviewResult& r = *p.result;
    if (r.picture_size) size_line += fmt::format(" · {} × {}", r.picture_size->width, r.picture_size->height);
    // The video mark follows from the extension alone: whatever is not among the photo extensions
    // is called a video.
    if (!has_extension_in(kept.path, kPhotoExtensions)) size_line += std::string(tr(" · video"));
    text_line(size_line);
    hover_tip(trf("{} bytes", kept.size));
    if (r.created) text_line(trf("Created: {}", format_time(r.created)));
    if (r.modified) text_line(trf("Modified: {}", format_time(r.modified)));
    if (r.date_taken) text_line(trf("Date taken: {}", *r.date_taken));
    if (r.camera) name_line(*r.camera);
    // An error adds a line and does not replace the facts above it, so whatever could be read
    // stays visible.
    if (r.error) {
        text_line(tr("Preview unavailable"));
        hover_tip(*r.error);
    }
    ImGui::EndGroup();
}

// The picture column beside the copies, where the window is wide enough:
// the copies then have the whole height, so a group of five or more shows
// whole in the window's first size.
constexpr float kPreviewColumn = 210.0f;
// Below this width for the copies, `results_area` puts the picture under the list instead of
// beside it.
constexpr float kNarrowestCopies = 240.0f;

// Draws one row per copy of the selected group, each labelled with what will happen to that file.
// A click on the radio button or on the path makes that copy the keeper.
void copies_list(DuplicatesWindow& w, float width, float height) {
    const DuplicateGroup& group = w.groups[w.current_group];
    // The group's index becomes part of the child window's ID, so each group keeps its own scroll
    // position.
    ImGui::PushID(static_cast<int>(w.current_group));
    ImGui::BeginChild("duplicate-copies", ImVec2(width, height), false);
    // A reference, so a click below writes straight into `keepers`. When row 2 replaces row 0 as
    // keeper, row 0 has already been drawn as "Keep" and shows its new label on the next frame.
    std::size_t& keeper = w.keepers[w.current_group];
    for (std::size_t i = 0; i < group.copies.size(); ++i) {
        // Rows share labels such as "Move", and ImGui derives IDs from labels; the row number
        // keeps their radio buttons apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string_view action = i == keeper                               ? tr("Keep")
                                        : w.extra_copy_action == CopyAction::Move ? tr("Move")
                                                                                  : tr("Recycle");
        if (ImGui::RadioButton(std::string(action).c_str(), i == keeper)) keeper = i;
        ImGui::SameLine();
        relative_path_label(group.copies[i].path, w.folder);
        if (ImGui::IsItemClicked()) keeper = i;
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// Lays out the current page's groups on the left and the selected group's copies and keeper on the
// right. `groups` must not be empty and `current_group` must be a valid index.
void results_area(DuplicatesWindow& w, const RepaintNotifier& repaint, float height) {
    // The list takes 28 percent of the width within limits: 600 gives 168, while 900 would give
    // 252 and is held to 240.
    const float left = std::clamp(0.28f * ImGui::GetContentRegionAvail().x, 110.0f, 240.0f);
    const std::size_t page = w.current_group / kDuplicateGroupsPerPage;
    const std::size_t start = page * kDuplicateGroupsPerPage;
    // The last page may be short: with 45 groups, page index 2 runs from 40 up to 45, not 60.
    const std::size_t end = std::min(w.groups.size(), start + kDuplicateGroupsPerPage);
    ImGui::BeginGroup();
    text_line(tr("Duplicate groups"));
    ImGui::PushID(static_cast<int>(page));
    ImGui::BeginChild("duplicate-groups", ImVec2(left, height - 24), false);
    for (std::size_t g = start; g < end; ++g) {
        // ImGui does not draw the part from "##" on but counts it in the row's ID.
        const std::string row =
            widget_label(fmt::format("{}  ·  {}", g + 1, file_name_text(w.groups[g].copies.front().path))) +
            fmt::format("##group{}", g);
        if (ImGui::Selectable(row.c_str(), g == w.current_group)) w.current_group = g;
        hover_tip(w.groups[g].copies.front().path);
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::EndGroup();
    ImGui::SameLine();
    // Looked up after the list is drawn, so a group clicked there shows its copies in the same
    // frame.
    const DuplicateGroup& group = w.groups[w.current_group];
    const float right = ImGui::GetContentRegionAvail().x;
    // With an item spacing of 9 the right side must be at least 210 + 9 + 240 = 459 wide for the
    // picture to stand beside the copies.
    const bool beside = right - kPreviewColumn - ImGui::GetStyle().ItemSpacing.x >= kNarrowestCopies;
    ImGui::BeginGroup();
    text_line(trf("Group {} · {} copies", w.current_group + 1, group.copies.size()));
    text_line(tr("Select the copy to keep in place."));
    const float heading = 2 * ImGui::GetTextLineHeightWithSpacing();
    if (beside) {
        copies_list(w, right - kPreviewColumn - ImGui::GetStyle().ItemSpacing.x, std::max(height - 24 - heading, 78.0f));
        ImGui::EndGroup();
        ImGui::SameLine();
        ImGui::BeginGroup();
        // The keeper is read after `copies_list` has run, so a copy chosen there is previewed at
        // once.
        preview_facts(w, group.copies[w.keepers[w.current_group]], repaint, true);
        ImGui::EndGroup();
        return;
    }
    // Width 0 lets the child take what is left of the line. The 158 subtracted leaves room for the
    // headings above and the picture and facts below; a height of 190 would leave 32, so the list
    // is held at 78.
    copies_list(w, 0, std::max(height - 158, 78.0f));
    ImGui::Separator();
    preview_facts(w, group.copies[w.keepers[w.current_group]], repaint, false);
    ImGui::EndGroup();
}

// Offers the file actions without carrying them out: its buttons set `pending_review` or
// `show_skipped`, and the next frame opens the matching view.
void actions_bar(DuplicatesWindow& w) {
    ImGui::Separator();
    if (!w.groups.empty()) {
        // ImGui's radio buttons work on an int, so the values 0 and 1 passed below must match the
        // order of `CopyAction`.
        int choice = static_cast<int>(w.extra_copy_action);
        ImGui::RadioButton(std::string(tr("Move to archive")).c_str(), &choice, 0);
        ImGui::SameLine();
        ImGui::RadioButton(std::string(tr("Send to Trash")).c_str(), &choice, 1);
        w.extra_copy_action = static_cast<CopyAction>(choice);
        const std::string_view review =
            w.extra_copy_action == CopyAction::Move ? tr("Review move…") : tr("Review recycling…");
        ImGui::BeginDisabled(!w.idle());
        ButtonLook look;
        look.text = review;
        look.fill = preset_accent_colour();
        look.text_color = button_text_color(look.fill, rgb(0xFFFFFF));
        look.radius = 5;
        look.min_width = 152;
        if (app_button(look).clicked)
            w.pending_review =
                w.extra_copy_action == CopyAction::Move ? DuplicateAction::Move : DuplicateAction::Recycle;
        ImGui::EndDisabled();
        ImGui::SameLine();
    }
    // Must come before the undo button, which reads `undo_available` on the next line.
    duplicates_check_undo(w);
    // The idle test stands first, so the folder is not checked while a worker runs.
    ImGui::BeginDisabled(!w.idle() || !usable_folder(w) || !w.undo_available);
    if (ImGui::Button(std::string(tr("Undo last move…")).c_str())) w.pending_review = DuplicateAction::Undo;
    ImGui::EndDisabled();
    // Placed outside the disabled blocks, so the list can be opened while a worker is running as
    // well.
    if (!w.skipped.empty()) {
        ImGui::SameLine();
        const std::string text = trf("View skipped ({})", w.skipped.size());
        if (ImGui::Button(text.c_str())) w.show_skipped = true;
    }
}

// Draws the inputs, the progress and the results from top to bottom. Anything that changes what a
// scan would cover, be it the folder or the media kinds, clears the groups, because they describe
// the earlier choice.
void body(DuplicatesWindow& w, const RepaintNotifier& repaint, float body_height) {
    const float top = ImGui::GetCursorPosY();
    label(tr("Find exact photo and video copies in a folder and its subfolders."), FontFamily::Proportional, 13,
          colors::muted_text());
    // Folder and media kinds are locked while a worker runs, so they keep matching the work in
    // progress.
    ImGui::BeginDisabled(!w.idle());
    ImGui::AlignTextToFramePadding();
    text_line(tr("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(60.0f, ImGui::GetContentRegionAvail().x - 110));
    TextEditOptions options;
    options.hint = tr("Folder or network share path").data();
    if (text_edit("##duplicate-folder", w.folder_text, options)) {
        // The typed text stays as it is in the field, spaces included; the trimmed copy in
        // `folder` is what the checks and the path labels use.
        w.folder = std::string(trim_unicode_space(w.folder_text));
        duplicates_clear_groups(w);
    }
    ImGui::SameLine();
    if (ImGui::Button(std::string(tr("Browse…")).c_str())) {
        w.folder_picker = std::make_shared<PickerWindow>(
            PickerWindow::pick_folder(w.folder, std::string(tr("Choose a folder to scan"))));
    }
    bool kinds_changed = ImGui::Checkbox(std::string(tr("Photos")).c_str(), &w.photos);
    ImGui::SameLine();
    // The checkbox has to be the left operand: with `kinds_changed` first, the short circuit would
    // leave the Videos box undrawn on the frame in which Photos was toggled.
    kinds_changed = ImGui::Checkbox(std::string(tr("Videos")).c_str(), &w.videos) || kinds_changed;
    if (kinds_changed) duplicates_clear_groups(w);
    ImGui::SameLine();
    // Nested in the outer disabled block, so scanning needs an idle window, a usable folder and at
    // least one media kind.
    ImGui::BeginDisabled(!usable_folder(w) || !(w.photos || w.videos));
    if (ImGui::Button(std::string(tr("Scan")).c_str())) duplicates_start_scan(w, repaint);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    // Drawn after the disabled block has ended, since this button has to work precisely while the
    // worker runs. It greys out once the request is made.
    if (w.scanning()) {
        ImGui::SameLine();
        ImGui::BeginDisabled(w.worker->cancel->is_cancelled());
        if (ImGui::Button(std::string(tr("Cancel scan")).c_str())) w.worker->cancel->cancel();
        ImGui::EndDisabled();
    }
    progress_area(w);
    if (!w.groups.empty()) {
        ImGui::Separator();
        pager(w);
        // The results take what the window leaves them, so a taller window
        // shows more groups and copies at once.
        const float used = ImGui::GetCursorPosY() - top;
        // Takes the body's height less what was drawn above and one row to spare, but at least
        // 190; in a lower window the surrounding child scrolls instead.
        results_area(w, repaint, std::max(190.0f, body_height - used - ImGui::GetFrameHeightWithSpacing()));
    }
}

// The window itself: it opens centred at 900 × 535 (less on a small screen),
// the user can resize and move it, and it is kept on the screen. Returns false
// once its close button was used.
bool main_window(DuplicatesWindow& w, const RepaintNotifier& repaint) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 usable_min(viewport->WorkPos.x + 6, viewport->WorkPos.y + 6);
    const ImVec2 usable(std::max(1.0f, viewport->WorkSize.x - 12), std::max(1.0f, viewport->WorkSize.y - 12));
    // ImGui remembers a window by its ID even after the dialog is gone, so `Once` alone would not
    // centre a reopened one. The first frame of each opening therefore forces size and position,
    // and later frames leave them to the user.
    const ImGuiCond placement = w.placed ? ImGuiCond_Once : ImGuiCond_Always;
    if (!w.placed) ImGui::SetNextWindowFocus();
    w.placed = true;
    ImGui::SetNextWindowSize(ImVec2(std::min(900.0f, usable.x), std::min(535.0f, usable.y)), placement);
    // The pivot of 0.5 makes this the window's centre: a work area of 1280 × 720 at the origin
    // leaves 1268 × 708 inside the margins, centred at 640, 360.
    ImGui::SetNextWindowPos(ImVec2(usable_min.x + usable.x / 2, usable_min.y + usable.y / 2), placement,
                            ImVec2(0.5f, 0.5f));
    // The smallest size is itself limited to the usable area, so on a tiny screen the minimum
    // cannot exceed the maximum.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(405.0f, usable.x), std::min(252.0f, usable.y)), usable);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(15, 11));
    bool open = true;
    // ImGui takes the ID from "###" on, so the window stays the same one when the title changes
    // with the language.
    const std::string title = std::string(tr("Find duplicate media")) + "###duplicate-media";
    ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    // The padding is read by Begin; popping it here keeps it from the child windows drawn inside.
    ImGui::PopStyleVar();
    // Above the panes (a click there must not hide it), under its own pop-ups.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The last entry in ImGui's window list is the front one. If that is a pop-up, a tooltip or a
    // child, the order is left alone, so those are not covered.
    const ImGuiContext& g = *GImGui;
    if (!g.Windows.empty() && g.Windows.back() != window &&
        (g.Windows.back()->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow)) ==
            0) {
        ImGui::BringWindowToDisplayFront(window);
    }
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // With the usable area from 6 and 1268 wide, a window 900 wide may start between 6 and 374;
    // one dragged to 500 goes back to 374. The inner `max` keeps the bounds in order for
    // `std::clamp` when the window is larger than the area.
    const ImVec2 kept(std::clamp(pos.x, usable_min.x, std::max(usable_min.x, usable_min.x + usable.x - size.x)),
                      std::clamp(pos.y, usable_min.y, std::max(usable_min.y, usable_min.y + usable.y - size.y)));
    if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9, 6));
    // The action strip is laid out first, at the bottom, so that it stays in
    // view however long the body is; its height is last frame's.
    const float strip = w.actions_height > 0 ? w.actions_height : 3 * ImGui::GetFrameHeightWithSpacing();
    // Held at 1 or more, because BeginChild gives zero and negative heights a different meaning.
    const float body_height = std::max(1.0f, ImGui::GetContentRegionAvail().y - strip);
    ImGui::BeginChild("duplicate-dialog-body", ImVec2(0, body_height), false);
    body(w, repaint, body_height);
    ImGui::EndChild();
    const float strip_top = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    actions_bar(w);
    ImGui::EndGroup();
    const float measured = ImGui::GetCursorPosY() - strip_top;
    // The body was laid out with the old height, so a changed strip, such as one gaining the
    // review row, asks for another frame to settle.
    if (measured != w.actions_height) {
        w.actions_height = measured;
        repaint.request();
    }
    ImGui::PopStyleVar();
    ImGui::End();
    return open;
}

// The last look before a move, recycling or undo starts.
void review_window(DuplicatesWindow& w, const RepaintNotifier& repaint, float width) {
    // Copied by value, since the confirm button clears `pending_review` before it hands the action
    // on. The caller makes sure a value is present.
    const DuplicateAction action = *w.pending_review;
    std::string_view title = tr("Undo last move");
    if (action == DuplicateAction::Move) title = tr("Review move");
    if (action == DuplicateAction::Recycle) title = tr("Review recycling");
    DialogFrame frame{"duplicate-confirm", std::min(width, 520.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(action == DuplicateAction::Recycle ? IconKind::Trash : IconKind::Folder, rgb(0xFF9646), title,
                      "");
        ImGui::PushTextWrapPos(0.0f);
        if (action == DuplicateAction::Move) {
            text_line(trf("Move the extra copies to this folder?\nExtra copies: {} · Groups across all pages: {}",
                          w.extra_copies, w.groups.size()));
            name_line(path_join(w.folder, w.archive_name));
            text_line(tr("Each selected copy stays in place. You can undo this move."));
        } else if (action == DuplicateAction::Recycle) {
            text_line(trf("Send the extra copies to the Trash?\nExtra copies: {} · Groups across all pages: {}",
                          w.extra_copies, w.groups.size()));
            text_line(tr("Each selected copy stays in place. Files sent to the Trash can be restored from it."));
        } else {
            text_line(tr("Restore the most recently archived batch to its original folders?"));
            name_line(w.folder);
        }
        ImGui::PopTextWrapPos();
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                std::string_view confirm = tr("Restore files");
                Rgba fill = preset_accent_colour();
                if (action == DuplicateAction::Move) confirm = tr("Move extra copies");
                if (action == DuplicateAction::Recycle) {
                    confirm = tr("Send to Trash");
                    fill = rgb(0xF05A5A);
                }
                if (dialog_row_button(confirm, fill, rgb(0xFFFFFF)).clicked) {
                    // Clearing the review first brings the main window back on the next frame,
                    // where the worker's progress is shown.
                    w.pending_review.reset();
                    duplicates_start_action(w, action, repaint);
                }
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) w.pending_review.reset();
            });
        });
    });
}

void skipped_window(DuplicatesWindow& w, float width) {
    DialogFrame frame{"duplicate-issues", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Info, rgb(0xF0A050), tr("Skipped files and folders"), "");
        // Five entries give 5 × 24 + 8 = 128; from 17 on the height would pass 400 and the list
        // scrolls instead.
        ImGui::BeginChild("duplicate-skipped", ImVec2(0, std::min(400.0f, 24.0f * static_cast<float>(w.skipped.size()) + 8)));
        ImGuiListClipper clipper;
        // The clipper draws just the visible rows and works out their positions from the fixed
        // height of 24, the same figure as in the child's height above.
        clipper.Begin(static_cast<int>(w.skipped.size()), 24);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) name_line(w.skipped[i]);
        }
        ImGui::EndChild();
        if (ImGui::Button(std::string(tr("Back")).c_str())) w.show_skipped = false;
    });
}

}  // namespace

void open_duplicates_window(App& app) {
    const std::string& location = active_tab(app).location;
    const std::string folder = duplicates_check_root(location).ok() ? location : std::string();
    DuplicatesDialog dialog;
    dialog.state =
        std::make_shared<DuplicatesWindow>(duplicates_window_new(folder, app.settings.duplicate_folder_name));
    app.dialog = std::move(dialog);
}

void duplicates_cancel_scan(DuplicatesDialog& dialog) {
    // A file action has no cancel flag and is left to run to its end; for a scan this is a request
    // and does not wait.
    if (dialog.state && dialog.state->scanning()) dialog.state->worker->cancel->cancel();
}

DialogEnding duplicates_dialog_frame(App& app, DuplicatesDialog& dialog, const DialogKeys& keys,
                                     float available_width, float available_height, WindowControl& window) {
    DuplicatesWindow& w = *dialog.state;
    // Polled before anything is drawn, so this frame already shows what the worker sent, and the
    // tabs are reread when files may have changed.
    if (duplicates_poll(w)) refresh_all_tabs(app);
    const float width = std::clamp(available_width - 66.0f, 230.0f, 940.0f);
    if (w.enlarged_photo) {
        // Esc closes the photo first, the window stays.
        if (preview_dialog_show(*w.enlarged_photo, keys, available_width, available_height, window) ==
            DialogEnding::Close)
            w.enlarged_photo.reset();
    } else if (w.pending_review) {
        // Here Esc ends the review alone; the dialog itself is kept at the end of the function.
        if (keys.close_request) {
            w.pending_review.reset();
        } else {
            review_window(w, app.repaint, width);
        }
    } else if (w.show_skipped) {
        if (keys.close_request) {
            w.show_skipped = false;
        } else {
            skipped_window(w, width);
        }
    } else if (w.folder_picker) {
        // The folder browser stands in for the window until it closes; Esc
        // ends the browser, not the window.
        std::optional<PickerOutcome> picked = keys.close_request ? PickerOutcome{} : w.folder_picker->draw();
        if (picked) {
            w.folder_picker.reset();
            if (picked->path) {
                // The text field's own change handling does not run for a picked folder, so both
                // strings are set and the groups cleared here.
                w.folder_text = *picked->path;
                w.folder = *picked->path;
                duplicates_clear_groups(w);
            }
        }
    } else {
        const bool stays = main_window(w, app.repaint);
        if (keys.close_request || !stays) {
            // An idle window closes at once. With a worker present it stays, a scan is asked to
            // stop, and the close request is not remembered, so the user asks again afterwards.
            if (w.idle()) return DialogEnding::Close;
            if (w.worker->cancel) w.worker->cancel->cancel();
        }
    }
    dialog.worker_running = !w.idle();
    // Without input no new frame might come, and the channel is drained once per frame; a repaint
    // every tenth of a second keeps the progress moving.
    if (dialog.worker_running) window.repaint_after(0.1);
    return DialogEnding::Keep;
}

}  // namespace varnwick
