// The per-frame update. Its order matters: a close request is judged before
// anything else is done, worker results are taken before the areas are drawn,
// commands queued while drawing run at the end of the same frame, and the
// session is synchronised last.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/app_session.hpp"
#include "app/app_tray.hpp"
#include "app/app_update_check.hpp"
#include "app/auto_sized_windows.hpp"
#include "app/commands/command_executor.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialogs/archive_text_save_dialog.hpp"
#include "app/dialogs/dialogs_show.hpp"
#include "app/dialogs/rename_recovery_text.hpp"
#include "app/dialogs/save_archive_edit_dialog.hpp"
#include "app/dnd/drag_drop.hpp"
#include "app/draw_batches.hpp"
#include "app/duplicates/duplicates_window.hpp"
#include "app/icons/file_icon_cache.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/menubar_style.hpp"
#include "app/menus/menubar.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/panes/fkey_bar.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/pane_state.hpp"
#include "app/panes/panes_frame.hpp"
#include "app/panes/queue_panel.hpp"
#include "app/panes/row_state.hpp"
#include "app/panes/toast_row.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/sidebar/drive_eject.hpp"
#include "app/sidebar/drive_info_cache.hpp"
#include "app/sidebar/sidebar.hpp"
#include "app/theme.hpp"
#include "app/thumbnails/thumbnail_show.hpp"
#include "app/toolkit_text.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/ultimate/ultimate_exit.hpp"
#include "app/widget_memory.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "platform/single_instance.hpp"

namespace varnwick {
namespace {

// The hand-over listener starts on the first frame, so that a second start
// waits for a window that can really take its folder.
void install_hooks(App& app) {
    if (app.hooks_installed) return;
    app.hooks_installed = true;
    if (!app.instance_folder) return;
    std::weak_ptr<TrayInbox> inbox = app.inbox;
    RepaintNotifier repaint = app.repaint;
    auto listener = HandOverListener::start(*app.instance_folder, [inbox, repaint](std::string path) {
        if (auto in = inbox.lock()) in->push_path(std::move(path));
        repaint.request();
    });
    if (listener.ok()) app.hand_over = std::move(listener.value());
}

void take_inbox(App& app, WindowControl& window) {
    TrayInbox::Contents in = app.inbox->take();
    if (in.show) window.show_and_raise();
    for (auto& path : in.paths) {
        // Another start hands over raw bytes; a NUL cannot be part of a path.
        if (location_has_nul(path)) {
            show_toast(app.toast, word(nul_location_text()), true);
            continue;
        }
        open_or_focus_tab(app, path);
    }
    if (in.exit) {
        app.close_requested = true;
        window.request_close();
    }
}

void judge_close(App& app, WindowControl& window, const FrameInfo& frame) {
    if (!frame.close_requested) return;
    if (app.settings.close_to_tray && app.tray_icon_present && !app.close_requested && !app.exit_confirmed) {
        // Hidden, not closed: operations and workers go on.
        window.cancel_close();
        sync_session(app);
        window.hide();
    } else if (auto* d = std::get_if<DuplicatesDialog>(&app.dialog); d && d->worker_running) {
        window.cancel_close();
        duplicates_cancel_scan(*d);
        show_toast(app.toast, std::string(tr("Wait for the duplicate operation to finish before exiting")), false);
    } else if (archive_text_save_running(app)) {
        // The edit lives only in the editor until the archive holds it.
        window.cancel_close();
        show_toast(app.toast, std::string(tr("Wait for the archive to finish saving")), false);
    } else if (auto* b = std::get_if<CreateBlankD64Dialog>(&app.dialog); b && b->worker_running) {
        window.cancel_close();
        show_toast(app.toast, std::string(tr("Wait for the D64 image to finish saving")), false);
    } else if (!app.exit_confirmed && jobs_unfinished(app)) {
        window.cancel_close();
        if (!dialog_open(app.dialog)) {
            app.dialog = QuitDialog{};
        } else {
            show_toast(app.toast, std::string(tr("Operations are running — close the dialog to exit")), true);
        }
    } else if (ultimate_exit_holds_close(app, window)) {
        // The C64 Ultimate's work ends first; it asks for the close again.
    }
    app.close_requested = false;
}

bool lies_on(const std::string& location, const std::string& root) {
    if (location.empty()) return false;
    if (place_classes(root).kind == LocationKind::Remote) return remote_contains(location, root);
    return path_starts_with(location, root);
}

void take_drive_changes(App& app) {
    auto change = drives_collect(app.drive_watcher.receiver);
    if (!change) return;
    app.drive_roots = app.services.provider->list_drives();
    {
        std::lock_guard lk(app.drive_info->info_lock);
        for (const auto& root : change->removed) app.drive_info->info.erase(root);
    }
    for (const auto& root : change->added) probe_drive_info(app, root);
    for (auto& pane : app.panes)
        for (auto& tab : pane.tabs)
            for (const auto& root : change->removed)
                if (lies_on(tab.location, root)) {
                    panel_navigate(tab, std::string(), false);
                    break;
                }
    refresh_tabs_showing(app, {});
    if (change->initial) return;
    if (!change->added.empty()) {
        const std::string& root = change->added.front();
        std::string text;
        if (place_classes(root).kind == LocationKind::Remote) {
            text = std::string(tr("Device connected: ")) + location_name(root);
        } else {
            // A mount point is named as This PC names it: its label or last component.
            text = std::string(tr("Device connected: ")) + drive_kind_text(drives_drive_type(root)) + " (" +
                   app.services.provider->drive_name(root) + ")";
        }
        show_toast_with_action(app.toast, std::move(text), false,
                               ToastAction{std::string(tr("Open")), Command::with_path(CommandId::Navigate, root)});
    } else if (!change->removed.empty()) {
        const std::string& root = change->removed.front();
        const std::string name = place_classes(root).kind == LocationKind::Remote
                                     ? location_name(root)
                                     : app.services.provider->drive_name(root);
        show_toast(app.toast, std::string(tr("Device ")) + name + std::string(tr(" removed")), false);
    }
}

void poll_listings(App& app, WindowControl& window) {
    for (unsigned side = 0; side < 2; ++side) {
        auto& pane = app.panes[side];
        for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
            if (auto due = panel_poll(pane.tabs[i], tab_visible(app, side, i)))
                window.repaint_after(std::chrono::duration<double>(*due).count());
        }
    }
}

// The menu bar's strip along the top: 30 points snapped to whole pixels, with
// its divider (drawn here only). The menus are drawn by their own module.
float draw_menubar_area() {
    const ImGuiIO& io = ImGui::GetIO();
    const float ppp = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    const float height = std::round(30.0f * ppp) / ppp;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(io.DisplaySize.x, height), to_imu32(tinted(rgb(0xFFFFFF), rgb(0x22252B))));
    // The line reaches the window's edges: the content spans it less the margins.
    menubar_bottom_line(dl, 10.0f, io.DisplaySize.x - 10.0f, height, ppp);
    return height;
}

void draw_window_areas(App& app, WindowControl& window) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float top = draw_menubar_area();
    MenuBarOutput menus;
    menubar_show(app, top, menus);
    menubar_apply(app, std::move(menus));
    const float bottom = size.y - kFKeyBarHeight;
    fkey_bar_show(ImRect(ImVec2(0, bottom), ImVec2(size.x, size.y)), app.settings.show_hidden, app.settings.dual,
                  app.pending_commands);
    const PaneMenus pane_menus = pane_menus_for(app);
    const float left = sidebar_panel(app, window, ImRect(0, top, size.x, bottom));
    panes_frame_show(app, ImRect(left, top, size.x, bottom), !dialog_open(app.dialog), &pane_menus, &window);
}

// The queue card; progress moves without input while operations are unfinished.
void draw_queue_panel(App& app, WindowControl& window) {
    std::vector<QueuePanelAction> actions;
    const bool active = queue_panel_show(app.queue_panel_open, app.jobs, actions);
    if (active || jobs_unfinished(app)) window.repaint_after(0.1);
    queue_panel_apply(actions, app.jobs, app.queue_panel_open);
}

// A path field that closed (its tab has no path text open any more) gives
// the keyboard focus back.
void release_closed_path_field(App& app) {
    if (dialog_open(app.dialog) || !app.path_field_side) return;
    const PaneState& pane = app.panes[*app.path_field_side];
    if (!pane.tabs[pane.current].path_edit) ImGui::ClearActiveID();
}

void quit_when_idle(App& app, WindowControl& window) {
    if (app.exit_after_jobs && !jobs_unfinished(app) && !app.exit_confirmed) {
        app.exit_confirmed = true;
        window.request_close();
    }
}

// Fades everything a window drew, also what its widgets drew in fixed colours.
void fade_window(ImGuiWindow* window, float opacity) {
    for (ImDrawVert& v : window->DrawList->VtxBuffer) {
        const auto a = static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xFF) * opacity;
        v.col = (v.col & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a + 0.5f) << IM_COL32_A_SHIFT);
    }
}

// The notification card, anchored by its bottom edge above the bottom centre
// of the window, so that it rises clear of the F-key bar.
void draw_toast(App& app, WindowControl& window) {
    auto f = toast_advance(app.toast, window.now());
    if (!f) return;
    const float opacity = ToastTiming::opacity(f->elapsed, f->display);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 anchor(vp->WorkPos.x + vp->WorkSize.x * 0.5f,
                        vp->WorkPos.y + vp->WorkSize.y + ToastTiming::vertical_offset(f->elapsed));
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    // Errors in red without a border; otherwise a dark card (its own border in
    // dark mode).
    Rgba fill = rgb(0xF05A5A), border = rgb(0xF05A5A);
    float border_size = 0.0f;
    if (!app.toast.is_error) {
        fill = theme_dark() ? rgb(0x3A3F4B) : rgb(0x212737);
        border = theme_dark() ? rgb(0x4E5564) : rgb(0x212737);
        border_size = 1.0f;
    }
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, round_radius(10.0f * theme_rounding()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border_size);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav;
    if (!app.toast.action) flags |= ImGuiWindowFlags_NoInputs;
    ImGui::Begin("toast", nullptr, flags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    std::optional<Command> answer;
    toast_action_row(app.toast, answer);
    fade_window(ImGui::GetCurrentWindow(), opacity);
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (answer) {
        app.pending_commands.push_back(std::move(*answer));
        app.toast = Toast{};
    }
    const double delay = ToastTiming::repaint_delay(f->elapsed, f->display);
    if (delay <= 0)
        window.repaint();
    else
        window.repaint_after(delay);
}

// The frontmost ordinary window: the dialog frame keeps itself there.
ImGuiWindow* frontmost_window() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* w = g.Windows[i];
        if (w->Active &&
            !(w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow)))
            return w;
    }
    return nullptr;
}

// The window dims while a dialog is open, easing in and out over 0.22 s. The
// dim lies over the panes and under the dialog, and while a dialog is open it
// takes every click, so none reaches the panes.
void draw_modal_dim(App& app, ImGuiWindow* dialog_window) {
    const bool open = dialog_open(app.dialog);
    const float t = animate_bool(memory_id("modal-dim-anim"), open, 0.22f);
    if (t <= 0) return;
    const float e = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
    const int alpha = std::clamp(static_cast<int>(e * 90.0f), 0, 255);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                             ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (!open) flags |= ImGuiWindowFlags_NoInputs;
    ImGui::Begin("modal-dim", nullptr, flags);
    ImGuiWindow* dim = ImGui::GetCurrentWindow();
    add_dim_of_what_lies_below(ImGui::GetWindowDrawList(), IM_COL32(15, 23, 42, alpha));
    ImGui::End();
    if (dialog_window && dialog_window != dim) ImGui::BringWindowToDisplayBehind(dim, dialog_window);
}

void set_title(App& app, WindowControl& window) {
    const Language lang = current_language();
    const std::string& location = active_tab(app).location;
    if (app.last_title && app.last_title->location == location && app.last_title->language == lang) return;
    window.set_title(window_title_for(location));
    app.last_title = SentTitle{location, lang};
}

}  // namespace

void app_update(App& app, WindowControl& window, const FrameInfo& frame) {
    if (pane_memory_frame_start(pointer_click_or_drag_this_frame(), window.now())) window.repaint_after(0.016);
    install_hooks(app);
    tray_frame(app);
    file_icons_frame(app.file_icons, app.settings.associated_icons, app.repaint);
    thumbnails_frame(app.thumbnails, app.repaint);
    take_inbox(app, window);
    judge_close(app, window, frame);
    poll_jobs(app, window);
    archive_edits_poll(app);
    take_settings_saves(app);
    server_book_poll(app);
    ultimate_kept_state_frame(app);
    take_drive_changes(app);
    take_drive_eject_results(app);
    take_update_check(app);
    poll_listings(app, window);
    // What listing a folder settled of a batch rename that died there.
    show_rename_recovery(app, rename_recovery_take());
    quit_when_idle(app, window);
    if (!dialog_open(app.dialog)) {
        for (auto& c : app.shortcut_commands) app.pending_commands.push_back(std::move(c));
        run_pending_commands(app, window);
    }
    app.shortcut_commands.clear();
    draw_window_areas(app, window);
    drag_drop_step(app, window, frame.input);
    shell_views_frame(app);
    live_window_frame(app, window);
    ultimate_exit_frame(app, window);
    dialogs_show(app, window, frame);
    ImGuiWindow* dialog_window = dialog_open(app.dialog) ? frontmost_window() : nullptr;
    draw_queue_panel(app, window);
    draw_toast(app, window);
    draw_modal_dim(app, dialog_window);
    if (run_pending_commands(app, window)) window.repaint();
    release_closed_path_field(app);
    set_title(app, window);
    sync_session(app);
    request_frame_for_resized_windows();
}

}  // namespace varnwick
