/*
 * Draws the C64 button with its popup menu and carries out the entry picked there. Drawing and
 * running are separate: device_menu_rows only returns a PaneMenuAction for a clicked row, and
 * pane_menu_run_command later turns that small record back into a device task, a confirmation, a
 * file picker or a live window. The same rows also serve ultimate_device_menu, whose caller brings
 * its own joystick slot. The joystick modes come from a worker thread through a slot guarded by
 * its lock, so drawing never waits for the device's answer.
 */
#include "app/ultimate/pane_device_menu.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/commands/file_commands.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/main_window.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/theme.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/ultimate/ultimate_readers.hpp"
#include "app/widgets/menu.hpp"
#include "infra/ultimate/ultimate_workers.hpp"

namespace varnwick {

namespace {

using I = IconKind;

// Both enums are packed into bytes, and pane_menu_run_command casts them back. What `value` means
// depends on the kind: a MachineAction for Machine, a SidControl for SidPlayer, and unused 0 for
// the others. Only JoystickMode uses `text`.
PaneMenuAction menu_action(UltimateMenuKind kind, std::uint8_t value = 0, std::string text = {}) {
    return PaneMenuAction{static_cast<std::uint8_t>(kind), value, std::move(text)};
}

// The caller gets the only strong reference to the slot; the worker holds a weak one, so dropping
// the slot is enough to abandon the read. The worker has its own copies of the client pointer and
// the notifier, and uses neither `app` nor `device`, which may change meanwhile. It dereferences
// the client, so the device must have one.
std::shared_ptr<UltimateJoystickRead> start_joystick_read(App& app, const UltimateEndpoint& device) {
    auto slot = std::make_shared<UltimateJoystickRead>();
    auto started = ultimate_spawn_worker(
        "ultimate-joystick-mode", device.client, {},
        [weak = std::weak_ptr<UltimateJoystickRead>(slot), client = device.client, repaint = app.repaint] {
            // The read runs before the lock is taken. The menu takes the same lock in each frame
            // it shows the modes, and would stall for the whole read otherwise.
            auto read = ultimate_get_joystick_setting(*client);
            // A menu that closed meanwhile no longer wants it.
            if (auto s = weak.lock()) {
                std::lock_guard lk(s->lock);
                if (read.ok()) {
                    s->setting = std::move(read).value();
                } else {
                    s->error = word(read.error());
                }
                // Set under the same lock as the result, so a menu that sees `done` also finds
                // either the setting or the error text.
                s->done = true;
            }
            repaint.request();
        });
    // Without a worker nothing else would ever set `done`, and the submenu would stay at the
    // reading text; the start error becomes the result instead.
    if (!started.ok()) {
        slot->error = word(started.error().message);
        slot->done = true;
    }
    return slot;
}

// The submenu's modes; the chosen one that is not current.
std::optional<std::string> joystick_mode_rows(UltimateJoystickRead& read) {
    // Held while the rows are drawn, because `s` below refers into the slot. The chosen mode is
    // returned as a copy and the lock is released on return, so the caller may then destroy the
    // slot.
    std::lock_guard lk(read.lock);
    if (!read.done) {
        ImGui::TextUnformatted(tr("Reading…").data());
        return std::nullopt;
    }
    if (!read.setting) {
        const Response r = menu_item(I::None, tr("Unavailable"), "", false, MenuItemKind::Normal);
        // The row is disabled, and the toolkit reports no hover for disabled items without this
        // flag; the reason for the failure would then not be shown.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", read.error.c_str());
        (void)r;
        return std::nullopt;
    }
    const JoystickSetting& s = *read.setting;
    static constexpr const char* kModes[] = {"Normal", "Swapped", "WASD Port 1", "WASD Port 2"};
    // A current mode outside the table has no row to tick, so its name is shown as plain text
    // above the rows.
    if (std::find(std::begin(kModes), std::end(kModes), s.current) == std::end(kModes))
        ImGui::TextUnformatted(s.current.c_str());
    std::optional<std::string> chosen;
    for (const char* mode : kModes) {
        // With values Normal and Swapped and Swapped current, Normal can be clicked, Swapped is
        // ticked but a click on it yields nothing, and both WASD rows are greyed out.
        const bool allowed = std::find(s.values.begin(), s.values.end(), mode) != s.values.end();
        const bool current = s.current == mode;
        if (menu_item(I::Game, mode, "", allowed, current ? MenuItemKind::Ticked : MenuItemKind::Normal).clicked &&
            !current)
            chosen = mode;
    }
    return chosen;
}

// Draws the rows for one frame and returns the clicked one. `joystick` is filled here when the
// submenu first needs it, but the caller must reset it when its menu closes, or the next opening
// shows the old reading.
std::optional<PaneMenuAction> device_menu_rows(App& app, const UltimateEndpoint& device,
                                               std::shared_ptr<UltimateJoystickRead>& joystick, bool all_enabled) {
    std::optional<PaneMenuAction> out;
    auto item = [&](IconKind icon, TextKey label, PaneMenuAction action, bool enabled = true,
                    MenuItemKind kind = MenuItemKind::Normal) {
        enabled = enabled && all_enabled;
        if (menu_item(icon, tr(label), "", enabled, kind).clicked && enabled) out = std::move(action);
    };
    item(I::Pc, text_key("Live View"), menu_action(UltimateMenuKind::LiveScreen));
    item(I::Download, text_key("Freeze to CRT…"), menu_action(UltimateMenuKind::FreezeToCrt));
    item(I::Game, text_key("C64 Ultimate Menu"),
         menu_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::MenuButton)));
    // The submenu row is not drawn through `item`, so it is disabled by this pair instead. Both
    // ends test the same unchanged flag, which keeps the toolkit's disabled stack balanced.
    if (!all_enabled) ImGui::BeginDisabled();
    if (begin_submenu_row("ultimate-joystick", I::Joystick, tr("Swap joystick ports"))) {
        // Read once when the submenu is first open; later frames reuse the slot, finished or not.
        if (!joystick) joystick = start_joystick_read(app, device);
        if (auto mode = joystick_mode_rows(*joystick)) {
            out = menu_action(UltimateMenuKind::JoystickMode, 0, *mode);
            // The choice makes the reading out of date, so the next opening of the submenu starts
            // a new one.
            joystick.reset();
        }
        end_submenu_row();
    }
    if (!all_enabled) ImGui::EndDisabled();
    item(I::Refresh, text_key("Reset C64"),
         menu_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reset)));
    item(I::Refresh, text_key("Reboot C64"),
         menu_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::Reboot)));
    item(I::Close, text_key("Power off C64"),
         menu_action(UltimateMenuKind::Machine, static_cast<std::uint8_t>(MachineAction::PowerOff)), true,
         MenuItemKind::Danger);
    menu_separator();
    // Read once, so the five rows below agree within a frame even if the flag changes meanwhile. A
    // device without a client counts as having no SID loaded.
    const bool sid = device.client && device.client->sid_loaded().load();
    auto sid_item = [&](IconKind icon, TextKey label, SidControl control) {
        item(icon, label, menu_action(UltimateMenuKind::SidPlayer, static_cast<std::uint8_t>(control)), sid);
    };
    sid_item(I::SkipBack, text_key("Previous subtune"), SidControl::PreviousSubtune);
    sid_item(I::PlayPause, text_key("Pause / resume SID"), SidControl::PauseResume);
    sid_item(I::SkipForward, text_key("Next subtune"), SidControl::NextSubtune);
    sid_item(I::FastForward, text_key("Fast forward SID"), SidControl::FastForward);
    sid_item(I::Stop, text_key("Stop SID (reset C64)"), SidControl::Stop);
    menu_separator();
    item(I::Info, text_key("Information"), menu_action(UltimateMenuKind::Information));
    return out;
}

UltimateUiState single_device_state(const UltimateEndpoint& device) {
    UltimateUiState s;
    s.devices = {device};
    s.selected = 0;
    s.refresh_request = true;
    return s;
}

void place_in_dialog(App& app, std::shared_ptr<UltimateUiState> state) {
    UltimateDialog dialog;
    dialog.state = std::move(state);
    app.dialog = std::move(dialog);
    app.repaint.request();
}

}  // namespace

std::optional<PaneMenuAction> pane_menu_show(App& app, const ImRect& area, const UltimateEndpoint& device) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Taken before PushID, so the id belongs to the window itself; IsPopupOpen, OpenPopupEx and
    // BeginPopupEx must all get this same id.
    const ImGuiID popup_id = ImGui::GetID("ultimate-pane-menu");
    const bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    ImGui::SetCursorScreenPos(area.Min);
    ImGui::PushID("ultimate-pane-button");
    const bool clicked = ImGui::InvisibleButton("c64", area.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const float radius = std::clamp(8.0f * ImGui::GetIO().FontGlobalScale, 0.0f, 255.0f);
    const ImU32 fill = (hovered || open) ? IM_COL32(84, 70, 174, 255) : IM_COL32(67, 56, 145, 255);
    dl->AddRectFilled(area.Min, area.Max, fill, radius);
    const ImVec2 text_size = ImGui::CalcTextSize("C64");
    dl->AddText(ImVec2(area.Min.x + 9.0f, area.GetCenter().y - text_size.y * 0.5f), IM_COL32_WHITE, "C64");
    const ImVec2 chevron_centre(area.Max.x - 12.0f, area.GetCenter().y);
    icon_paint(dl, ImVec2(chevron_centre.x - 6.5f, chevron_centre.y - 6.5f),
               ImVec2(chevron_centre.x + 6.5f, chevron_centre.y + 6.5f), IconKind::ChevronDown, rgb(0xFFFFFF));
    if (hovered)
        ImGui::SetTooltip("%s",
                          fmt::format(fmt::runtime(tr("C64 Ultimate controls — {}")), device.server.host).c_str());
    // The button toggles: a click while the menu is open closes the whole popup stack from level
    // 0, submenu included, rather than opening it again.
    if (clicked) {
        if (open) {
            ImGui::ClosePopupToLevel(0, true);
        } else {
            ImGui::OpenPopupEx(popup_id);
        }
    }
    // Below the button, its left edge on the button's; where that would run
    // past the window's right edge (the right pane), its right edge on the
    // button's instead.
    float menu_width = 186.0f;
    // The toolkit names a popup's window this way, so its last size can be looked up before it is
    // drawn again. The name takes 8 + 8 characters and the final zero, 17 of the 24 bytes. Before
    // the first showing there is no such window and 186 is used.
    char popup_name[24];
    ImFormatString(popup_name, sizeof popup_name, "##Popup_%08x", popup_id);
    if (const ImGuiWindow* last = ImGui::FindWindowByName(popup_name)) menu_width = std::max(menu_width, last->Size.x);
    // A button from x 1100 to 1160 on a display 1280 wide gives 1100 + 186 = 1286, past the edge,
    // so the menu's right edge goes to 1160 and it spans 974 to 1160.
    const bool flip = area.Min.x + menu_width > ImGui::GetIO().DisplaySize.x;
    ImGui::SetNextWindowPos(ImVec2(flip ? area.Max.x : area.Min.x, area.Max.y + 2.0f), ImGuiCond_Always,
                            ImVec2(flip ? 1.0f : 0.0f, 0.0f));
    std::optional<PaneMenuAction> chosen;
    if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        {
            // The style is popped before the popup ends: the toolkit checks
            // at its end that the popup left the style stacks as it found them.
            MenuStyle style(186.0f);
            chosen = device_menu_rows(app, device, app.ultimate_joystick_read, true);
        }
        // CloseCurrentPopup acts on the popup being built, so it has to come before EndPopup.
        if (chosen) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else {
        // The reader's slot goes with the menu; a late result is dropped.
        app.ultimate_joystick_read.reset();
    }
    return chosen;
}

// The action may run after the menu was drawn, so the device is looked up again by its server.
// Information and Live View return early, before the busy check; the other kinds need an idle
// state, since each starts a task or prepares one.
void pane_menu_run_command(App& app, WindowControl& window, const RemoteServer& server, const PaneMenuAction& action) {
    const UltimateEndpoint* device = ultimate_device_of(app, server);
    if (device == nullptr) return;
    // May hand back the kept state of the same device, perhaps with a task still running, and
    // takes it out of `app.ultimate_kept`. Each path below therefore has to pass the state on.
    auto state = ultimate_ui_state_open(app, single_device_state(*device));
    const auto kind = static_cast<UltimateMenuKind>(action.kind);
    if (kind == UltimateMenuKind::Information) {
        place_in_dialog(app, std::move(state));
        return;
    }
    if (kind == UltimateMenuKind::LiveScreen) {
        // Watching does not wait for a running action of the device.
        if (auto refused = live_window_open(app, *device, std::move(state))) show_toast(app.toast, *refused, false);
        return;
    }
    state->refresh_request = false;
    // The new command is dropped, not queued; the dialog opens on the action that is still
    // running.
    if (ultimate_state_busy(*state)) {
        show_toast(app.toast, ultimate_busy_text(), false);
        place_in_dialog(app, std::move(state));
        return;
    }
    switch (kind) {
        case UltimateMenuKind::LiveScreen: return;
        case UltimateMenuKind::FreezeToCrt: {
            // The destination first; the capture starts once it is chosen.
            state->pane_command = true;
            // The state moves into this dialog, so the case returns; a break would reach
            // place_in_dialog below with an empty pointer.
            UltimateDialog dialog;
            dialog.state = std::move(state);
            dialog.freeze_picker =
                std::make_shared<PickerWindow>(PickerWindow::pick_file(PickFileKind::FreezeCrt, true));
            app.dialog = std::move(dialog);
            app.repaint.request();
            return;
        }
        case UltimateMenuKind::JoystickMode:
            state->pane_command = true;
            ultimate_start_control_task(*state, window.notifier(), UltimateSwapJoysticks{action.text});
            break;
        case UltimateMenuKind::Machine: {
            state->pane_command = true;
            const auto machine = static_cast<MachineAction>(action.value);
            // The menu button is sent at once. Reset, reboot and power off are only noted as
            // pending, and no task starts here before the dialog has its confirmation.
            if (machine == MachineAction::MenuButton) {
                ultimate_start_control_task(*state, window.notifier(), UltimateMachine{machine});
            } else {
                state->pending_confirmation = machine;
            }
            break;
        }
        case UltimateMenuKind::SidPlayer:
            state->pane_command = true;
            ultimate_start_control_task(*state, window.notifier(), UltimateSid{static_cast<SidControl>(action.value)});
            break;
        case UltimateMenuKind::Information: break;
    }
    place_in_dialog(app, std::move(state));
}

std::optional<PaneMenuAction> ultimate_device_menu(App& app, const UltimateEndpoint& device,
                                                   std::shared_ptr<UltimateJoystickRead>& joystick, bool enabled) {
    return device_menu_rows(app, device, joystick, enabled);
}

}  // namespace varnwick
