/*
 * Carries a drag of files from its request to a queued job. A request in app.drag_out is moved by
 * drag_drop_step into app.internal_drag, where it lives across frames. While the button is held, a
 * frame either draws the feedback or hands the paths to the desktop's own drag; on release,
 * drop_at looks up the target and enqueue_drop picks the job. Files from other programs join the
 * same path at drop_at. Feedback and drop both go through drop_target_at and drop_operation, so
 * what the badge says follows the rules the drop obeys.
 */
#include "app/dnd/drag_drop.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/fonts.hpp"
#include "app/input/input_frame.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/remote.hpp"

namespace varnwick {
namespace {

// Without an installed classifier the plain classify_place serves, so callers can use the result
// unchecked.
PlaceOf places(const App& app) {
    if (!app.place_of) return [](const std::string& path) { return classify_place(path); };
    return app.place_of;
}

// Scales a corner radius by the theme's factor to a whole number: 9 at a factor of 0.5 gives 4.5,
// rounded to 5.
float r_of(float n) { return std::clamp(std::round(n * theme_rounding()), 0.0f, 255.0f); }

void drag_drop_overlay(ImVec2 pointer, const std::vector<std::string>& paths, const std::optional<DropTarget>& target,
                       DropOperation op) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const bool allowed = target && target->allowed && op != DropOperation::Refused;
    if (allowed) {
        const Rgba a = accent();
        const ImVec2 min(target->rect.Min.x + 1, target->rect.Min.y + 1),
            max(target->rect.Max.x - 1, target->rect.Max.y - 1);
        // The accent's channels are scaled by the same 22/255 as the alpha, which makes the colour
        // premultiplied: a channel of 255 becomes 22, one of 128 becomes 11.
        dl->AddRectFilled(min, max, IM_COL32(a.r * 22 / 255, a.g * 22 / 255, a.b * 22 / 255, 22), r_of(8));
        dl->AddRect(min, max, to_imu32(a), r_of(8), 0, 2.0f);
    }
    if (paths.empty()) return;
    std::string main;
    if (allowed) {
        const std::string_view verb = op == DropOperation::Move ? tr("Move") : tr("Copy");
        main = trf("{} {} to “{}”", verb, drag_count_text(paths), path_display_name(target->path));
    } else {
        main = trf("{} — cannot drop here", drag_count_text(paths));
    }
    const std::string_view hint = tr("Shift — move");
    const ImVec2 ms = text_size(FontFamily::Semibold, 14, main), hs = text_size(FontFamily::Proportional, 12.5f, hint);
    // The padding matches the text positions below: 12 on either side makes 24; 8 above, 4 between
    // the lines and 8 below make 20.
    const ImVec2 size(std::max(ms.x, hs.x) + 24, ms.y + hs.y + 20);
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    // The badge hangs to the lower right of the pointer but stops 4 short of the right and bottom
    // edges. On a screen 800 wide, a badge of 200 at pointer 700 starts at 596 instead of 718.
    const ImVec2 min(std::min(pointer.x + 18, screen.x - 4 - size.x), std::min(pointer.y + 16, screen.y - 4 - size.y));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // The shadow is the same shape moved down by 2; it has to be drawn before the badge that
    // covers most of it.
    dl->AddRectFilled(ImVec2(min.x, min.y + 2), ImVec2(max.x, max.y + 2), IM_COL32(0, 0, 0, 18), r_of(9));
    dl->AddRectFilled(min, max, to_imu32(preset_tint(pair(rgb(0xFFFFFF), rgb(0x22252B)), theme_preset(), theme_dark())),
                      r_of(9));
    dl->AddRect(
        min, max,
        to_imu32(allowed ? accent() : preset_tint(pair(rgb(0xE8ECF3), rgb(0x343841)), theme_preset(), theme_dark())),
        r_of(9));
    draw_text(dl, ImVec2(min.x + 12, min.y + 8), FontFamily::Semibold, 14,
              allowed ? pair(rgb(0x212737), rgb(0xE2E6EE)) : pair(rgb(0x969EAE), rgb(0x7E8696)), main);
    draw_text(dl, ImVec2(min.x + 12, min.y + 8 + ms.y + 4), FontFamily::Proportional, 12.5f,
              pair(rgb(0x969EAE), rgb(0x7E8696)), hint);
}

}  // namespace

// Rows are tried before the pane, so a folder row under the point wins over the folder that lists
// it. A refused target is still returned, with `allowed` false; callers must check that flag.
std::optional<DropTarget> drop_target_at(const App& app, ImVec2 point, const std::vector<std::string>& paths) {
    for (unsigned side = 0; side < 2; ++side) {
        const auto& zone = app.pane_drops[side];
        if (!zone || !zone->list_rect.Contains(point)) continue;
        const PlaceOf of = places(app);
        for (const auto& row : zone->rows) {
            if (!row.rect.Contains(point)) continue;
            // A row that is itself being dragged is no target; the search goes on and the point
            // falls to the pane's folder.
            if (std::find(paths.begin(), paths.end(), row.path) != paths.end()) continue;
            ClassifiedPlace place = of(row.path);
            if (row.container_file) {
                auto archive = container_file_drop_place(place);
                // A container file that takes no drops ends the search as a refused target, rather
                // than letting the pane's folder take the files.
                if (!archive) return DropTarget{row.path, row.rect, side, false, std::move(place)};
                place = std::move(*archive);
            }
            const bool allowed = drop_sources_check(paths, place, of);
            return DropTarget{row.path, row.rect, side, allowed, std::move(place)};
        }
        ClassifiedPlace folder = of(zone->folder.value_or(std::string()));
        const bool allowed = drop_sources_check(paths, folder, of);
        // Braced initialisers run from left to right, so the text is copied before `folder` is
        // moved from.
        return DropTarget{folder.text, zone->list_rect, side, allowed, std::move(folder)};
    }
    return std::nullopt;
}

// Works the operation out anew from the keys passed in. The flags stand here as ctrl, shift but in
// drop_operation as shift, ctrl; both are bool, so a swap would compile without a word.
void enqueue_drop(App& app, std::vector<std::string> paths, const ClassifiedPlace& target, bool ctrl, bool shift) {
    switch (drop_operation(paths, target, shift, ctrl, places(app))) {
        case DropOperation::AddToArchive:
            enqueue_job(app, AddToArchiveJob{std::move(paths), target.text, false});
            break;
        case DropOperation::Move:
            enqueue_job(app, MoveJob{std::move(paths), target.text, false});
            break;
        case DropOperation::Copy:
            enqueue_job(app, CopyJob{std::move(paths), target.text, false});
            break;
        case DropOperation::Refused:
            break;
    }
}

namespace {

// Where the window system puts the pointer now, in points; the toolkit's last
// position when it cannot say.
std::optional<platform::X11Pointer> pointer_now(const AppDesktop& app) {
    // The window system's answer comes first, because the toolkit's position and keys can be out
    // of date while another program holds the pointer.
    if (app.desktop_drag.pointer)
        if (auto p = app.desktop_drag.pointer()) return p;
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid()) return std::nullopt;
    platform::X11Pointer p;
    p.x = static_cast<int>(io.MousePos.x);
    p.y = static_cast<int>(io.MousePos.y);
    p.shift = io.KeyShift;
    p.ctrl = io.KeyCtrl;
    return p;
}

// Files of another program (or of a drag that left the window and came back)
// let go at a point: queued when the target takes them. `from_side` keeps the
// active side of a drag that started in a pane.
void drop_at(App& app, std::vector<std::string> paths, ImVec2 point, bool shift, bool ctrl,
             std::optional<unsigned> from_side) {
    // The lookup needs the paths for its checks, so it must come before they are moved into the
    // job.
    const auto target = drop_target_at(app, point, paths);
    if (!target || !target->allowed) return;
    app.active_side = from_side.value_or(target->side);
    enqueue_drop(app, std::move(paths), target->place, ctrl, shift);
}

void take_desktop_drop(App& app, std::vector<std::string> paths) {
    if (dialog_open(app.dialog)) {
        show_toast(app.toast, std::string(tr("Close the dialog to transfer files")), true);
        return;
    }
    // The drop may come without a position (no X11): the active pane's folder takes it.
    if (const auto p = pointer_now(app)) {
        drop_at(app, std::move(paths), ImVec2(static_cast<float>(p->x), static_cast<float>(p->y)), p->shift, p->ctrl,
                std::nullopt);
    } else if (const auto& zone = app.pane_drops[app.active_side]) {
        const ImVec2 c((zone->list_rect.Min.x + zone->list_rect.Max.x) * 0.5f,
                       (zone->list_rect.Min.y + zone->list_rect.Max.y) * 0.5f);
        // No key state is known here, so both keys count as up and Shift cannot turn the drop into
        // a move.
        drop_at(app, std::move(paths), c, false, false, std::nullopt);
    }
}

// The pointer is at the window's edge or outside it, or over another
// program's window lying on top of ours.
bool leaving_window(const AppDesktop& app, ImVec2 p) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    constexpr float kEdge = 6;
    // The margin counts as outside: in a window 1000 wide, x up to 6 or from 994 on leaves it. The
    // window system is asked only for a pointer further in.
    if (p.x <= kEdge || p.y <= kEdge || p.x >= size.x - kEdge || p.y >= size.y - kEdge) return true;
    if (!app.desktop_drag.pointer) return false;
    const auto now = app.desktop_drag.pointer();
    return now && now->over_other_window;
}

// Needs a non-empty desktop_drag.drag_out, which the caller checks. One archive member or server
// file among the paths stops the whole drag with a message.
void drag_out(App& app, WindowControl& window, DragOutRequest drag) {
    const PlaceOf of = places(app);
    std::vector<ClassifiedPlace> dragged;
    for (const auto& p : drag.paths) dragged.push_back(of(p));
    for (const auto& p : dragged) {
        if (p.is_member()) {
            show_toast(app.toast, std::string(tr("Extract files with F5 before dragging to another app")), false);
            return;
        }
    }
    // A disk image on a server is a server file too: no other program can read its text.
    for (const auto& p : dragged) {
        if (p.kind == LocationKind::Remote || p.kind == LocationKind::FtpDiskImage) {
            show_toast(app.toast, std::string(tr("Copy server files to a local disk first (F5)")), false);
            return;
        }
    }
    // The paths go in without being moved, since a release over our own window still needs them
    // afterwards.
    auto end = app.desktop_drag.drag_out(drag.paths, drag.move);
    app.drag_out_ended = true;
    // The other program may have moved the files away by now, so the listings are read again
    // whatever the drag's result was.
    refresh_all_tabs(app);
    window.repaint();
    // Let go over our own window after all: a drop like any other.
    if (end && end->kind == platform::XdndDragEnd::Kind::OverOwnWindow)
        drop_at(app, std::move(drag.paths),
                ImVec2(static_cast<float>(end->release.x), static_cast<float>(end->release.y)), end->release.shift,
                end->release.ctrl, drag.side);
}

}  // namespace

void drag_drop_step(App& app, WindowControl& window, const InputFrame* input) {
    if (input && input->dropped) take_desktop_drop(app, *input->dropped);
    // A request that arrives while a drag is running is discarded by the reset below, so that it
    // cannot start later on its own. The reset also empties the optional after a move, which by
    // itself leaves it engaged.
    if (app.drag_out && !app.internal_drag) app.internal_drag = std::move(app.drag_out);
    app.drag_out.reset();
    if (!app.internal_drag) return;
    const ImGuiIO& io = ImGui::GetIO();
    // Tested before the button state, so a dialog or Escape in the frame of the release still
    // cancels the drop.
    if (dialog_open(app.dialog) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        app.internal_drag.reset();
        return;
    }
    const auto& paths = app.internal_drag->paths;
    const bool known = ImGui::IsMousePosValid();
    const bool can_drag_out = static_cast<bool>(app.desktop_drag.drag_out);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if ((!known || leaving_window(app, io.MousePos)) && can_drag_out) {
            // The drag is moved to a local before the reset, because `paths` refers into
            // internal_drag and dangles from then on.
            DragOutRequest drag = std::move(*app.internal_drag);
            app.internal_drag.reset();
            drag_out(app, window, std::move(drag));
            return;
        }
        // Without a position and without a way out of the window the drag stays pending for a
        // later frame.
        if (!known) return;
        const auto target = drop_target_at(app, io.MousePos, paths);
        const DropOperation op = target && target->allowed
                                     ? drop_operation(paths, target->place, io.KeyShift, io.KeyCtrl, places(app))
                                     : DropOperation::Refused;
        ImGui::SetMouseCursor(op == DropOperation::Refused ? ImGuiMouseCursor_NotAllowed : ImGuiMouseCursor_Hand);
        drag_drop_overlay(io.MousePos, paths, target, op);
        // Asks for another frame while the button is held, so a change of Shift or Ctrl shows even
        // when the pointer rests.
        window.repaint_after(0.03);
        return;
    }
    // The button is up: the drag ends here whether or not a target takes it.
    DragOutRequest drag = std::move(*app.internal_drag);
    app.internal_drag.reset();
    if (!known) return;
    drop_at(app, std::move(drag.paths), io.MousePos, io.KeyShift, io.KeyCtrl, drag.side);
}

}  // namespace varnwick
