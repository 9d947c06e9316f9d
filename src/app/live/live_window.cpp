/*
 * Runs the single live view held in app.live_window and draws one of four things in each frame: a
 * machine question, the device information, the firewall advice or the picture. The input handler
 * records focus and the pointer press, which the frame function reads and then clears. Choices
 * from menus and the pictured keyboard go through act_on to device commands, and these share one
 * UltimateUiState, whose running task holds back the next command. For power-off and exit,
 * recording, keys and stream are told to stop first, and waiting for their workers is a separate
 * step.
 */
#include "app/live/live_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/commands/transfer_commands.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/language.hpp"
#include "app/live/live_session_source.hpp"
#include "app/main_window.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/ultimate/ultimate_status_view.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "infra/clipboard.hpp"
#include "infra/live/live_session.hpp"

namespace varnwick {
namespace {

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
    // The four-iterator form also compares lengths, so "c64" and "c64u" differ and nothing is read
    // past the shorter one. The casts are needed because tolower is undefined for negative char
    // values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool same_device(const UltimateEndpoint& a, const UltimateEndpoint& b) {
    // A shared client settles it at once, and the null test keeps two endpoints without a client
    // from matching on that alone. Otherwise host and port decide: "Ultimate" and "ultimate" on
    // port 80 are one device, on ports 80 and 8080 they are two.
    if (a.client && a.client == b.client) return true;
    return same_text_ignoring_case(a.server.host, b.server.host) && a.http_port == b.http_port;
}

// Serves the first opening and also restarts, which pass the old screen's picture settings and
// mute state so that both survive the change of session.
std::unique_ptr<LiveScreen> new_screen(App& app, const UltimateEndpoint& device, const LivePicture& picture,
                                       bool muted) {
    LiveKeyboardDevice keys{device.client, [repaint = app.repaint] { repaint.request(); }};
    auto source = std::make_unique<LiveSessionSource>(device.client, device.server.host, app.repaint);
    if (muted) {
        // There is no session if the start failed. The screen is still built then, and its source
        // reports the failure.
        if (LiveSession* session = source->session()) session->set_mute(true);
    }
    auto screen = live_screen_new(std::move(source), std::move(keys), picture, LiveClock::now());
    screen->muted = muted;
    screen->device_host = device.server.host;
    return screen;
}

// Whether the toolkit's keyboard focus is in the live view (its window or
// full-screen area), as the last frame left it.
bool live_view_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || g->NavWindow == nullptr || g->NavWindow->RootWindow == nullptr) return false;
    const ImGuiID root = g->NavWindow->RootWindow->ID;
    // ImGui starts the hash afresh at "###", so this gives the same ID as the full title in
    // live_view, whatever the language or device label in front of it. Comparing the root window
    // lets focus in a child window count too.
    return root == ImHashStr((std::string("###") + kLiveWindowId).c_str()) ||
           root == ImHashStr((std::string("###") + kLiveFullScreenId).c_str());
}

// The one rule for the keyboard: the view takes keys for the C64, and its
// status line offers Esc, only while the main window and, in it, the view's
// window are focused and nothing lies in front of the view (a dialog with its
// chooser, the Information view, a question, the view's own chooser) and the
// device is not being powered off.
bool view_has_keyboard(const App& app, const LiveWindow& w, bool view_focused) {
    // The flag by itself would not do: it stays set until live_window_frame sees that the task has
    // gone.
    const bool powering_off = w.power_off_sent && w.state->task.has_value();
    return w.main_focused && view_focused && !dialog_open(app.dialog) && !w.info_open && !w.confirming && !w.picker &&
           !w.screen->firewall && !powering_off;
}

Status put_png_on_clipboard(std::string png) {
    auto clipboard = desktop_clipboard();
    if (!clipboard.ok()) return clipboard.error();
    return clipboard_put_image(**clipboard, std::move(png));
}

LiveCaptureSettings capture_settings_of(const Settings& s) {
    return LiveCaptureSettings{s.live_capture_folder, s.live_lossless_audio, s.live_capture};
}

// The view's commands go to its own device. Its state may have been the
// dialog's meanwhile, which can leave another device selected in it.
void keep_to_view_device(LiveWindow& w) {
    UltimateUiState& st = *w.state;
    // A running task keeps the device list it was started with. The caller therefore has to look
    // at the task again before it starts anything, as start_command does.
    if (st.task) return;
    // The index is checked against the list first: a selection of 2 in a list of two devices
    // counts as no match, and the list is then reduced to the view's own device.
    if (st.selected && *st.selected < st.devices.size() && same_device(st.devices[*st.selected], w.endpoint)) return;
    st.devices = {w.endpoint};
    st.selected = 0;
}

void start_command(App& app, LiveWindow& w, WindowControl& window, UltimateCommand command) {
    keep_to_view_device(w);
    if (w.state->task) {
        // A command that comes while another runs is dropped with a message, not queued.
        show_toast(app.toast, ultimate_busy_text(), false);
        return;
    }
    ultimate_start_command(app, *w.state, window.notifier(), std::move(command));
}

// What the C64 menu or the pictured keyboard chose.
void act_on(App& app, LiveWindow& w, WindowControl& window, const PaneMenuAction& action) {
    switch (static_cast<UltimateMenuKind>(action.kind)) {
        case UltimateMenuKind::LiveScreen: {
            const LiveStreamPhase phase = w.screen->source->phase();
            // A new session is made only after the stream has ended and the old screen's keyboard
            // workers are done. In any other state this choice just brings the existing view
            // forward.
            if ((phase == LiveStreamPhase::Stopped || phase == LiveStreamPhase::Failed) &&
                keyboard_workers_ended(w.screen->keyboard))
                w.screen = new_screen(app, w.endpoint, w.screen->picture, w.screen->muted);
            w.bring_to_front = true;
            return;
        }
        case UltimateMenuKind::FreezeToCrt:
            // Keys are let go before the chooser opens, because view_has_keyboard refuses the view
            // the keyboard for as long as a chooser exists.
            live_screen_release_keys(*w.screen);
            w.picker = std::make_shared<PickerWindow>(PickerWindow::pick_file(PickFileKind::FreezeCrt, true));
            // None stands for the cartridge file here: take_picker turns an answer without a
            // folder question into UltimateFreezeToCrt.
            w.picker_for = LiveFolderQuestion::None;
            return;
        case UltimateMenuKind::JoystickMode: start_command(app, w, window, UltimateSwapJoysticks{action.text}); return;
        case UltimateMenuKind::Machine: {
            const auto machine = static_cast<MachineAction>(action.value);
            // The menu button is sent at once. Other machine actions are only noted as pending,
            // and live_window_frame starts them when the question returns a command.
            if (machine == MachineAction::MenuButton) {
                start_command(app, w, window, UltimateMachine{machine});
            } else {
                keep_to_view_device(w);  // the question names the device
                w.state->pending_confirmation = machine;
                w.confirming = true;
                live_screen_release_keys(*w.screen);
            }
            return;
        }
        case UltimateMenuKind::SidPlayer:
            start_command(app, w, window, UltimateSid{static_cast<SidControl>(action.value)});
            return;
        case UltimateMenuKind::Information:
            live_screen_release_keys(*w.screen);
            w.info_open = true;
            keep_to_view_device(w);
            // The view opens even while the device is busy and then shows the status already held;
            // the refresh is left out because one task at a time may use this state.
            if (!w.state->task) ultimate_start_control_task(*w.state, window.notifier(), UltimateRefresh{});
            return;
    }
}

void ask_folder(LiveWindow& w, LiveFolderQuestion question, const LiveCaptureSettings& capture) {
    // With no stored folder the chooser gets an empty start path. The replay question does not
    // pass the stored folder on at all.
    const std::string start = capture.folder.value_or(std::string());
    const std::string title = question == LiveFolderQuestion::Recording
                                  ? std::string(tr("Choose a recording folder"))
                                  : std::string(tr("Choose a folder for screen shots"));
    w.picker = std::make_shared<PickerWindow>(
        PickerWindow::pick_folder(question == LiveFolderQuestion::ReplayFolder ? std::string() : start, title));
    w.picker_for = question;
}

// The chooser's answer: a folder for the question, or the freeze cartridge.
void take_picker(App& app, LiveWindow& w, WindowControl& window, LiveCaptureSettings& capture) {
    const auto chosen = w.picker->draw();
    if (!chosen) return;
    // The question is copied before both fields are cleared, since the switch below still needs
    // it. Clearing comes before acting, so a cancelled choice, which has no path, also leaves no
    // chooser behind.
    const LiveFolderQuestion question = w.picker_for;
    w.picker.reset();
    w.picker_for = LiveFolderQuestion::None;
    if (!chosen->path) return;
    switch (question) {
        case LiveFolderQuestion::None: start_command(app, w, window, UltimateFreezeToCrt{*chosen->path}); break;
        case LiveFolderQuestion::Recording:
            // This folder goes to the recording alone. The two cases below change capture instead,
            // and live_window_frame then stores the difference in the settings.
            live_screen_start_recording(*w.screen, *chosen->path, capture.lossless_audio,
                                        std::chrono::system_clock::now());
            break;
        case LiveFolderQuestion::ReplayFolder:
            capture.folder = *chosen->path;
            capture.to_folder = true;
            live_screen_replay_on(*w.screen);
            break;
        case LiveFolderQuestion::CaptureFolder:
            capture.folder = *chosen->path;
            capture.to_folder = true;
            break;
    }
}

void information_view(LiveWindow& w, bool escape) {
    UltimateUiState& st = *w.state;
    // Leaves 36 units free beside the dialog and stops growing at 520: a display 500 wide gives
    // 464, one 1280 wide gives 520.
    const float width = std::min(ImGui::GetIO().DisplaySize.x - 36.0f, 520.0f);
    // The keyboard's note of an Esc release closes the view as well, and the exchange clears it so
    // that it counts once.
    bool closing = escape || std::exchange(w.screen->keyboard.esc_release_note, false);
    DialogFrame frame{"ultimate-live-information", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Game, preset_accent_colour(), "C64 Ultimate", ultimate_endpoint_label(w.endpoint));
        if (st.status)
            ultimate_device_details_body(*st.status, "ultimate-live-details",
                                         std::max(ImGui::GetIO().DisplaySize.y - 180.0f, 80.0f));
        ultimate_status_message_block(st);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Close (Esc)")).clicked) closing = true;
            });
        });
    });
    if (closing || dialog_close_requested(ImGui::GetCurrentContext())) w.info_open = false;
}

// What "Configure firewall…" has to say on this system, in place of the
// picture: no set-up is needed; the commands for a host firewall that drops
// the streams can be selected and copied.
void firewall_view(LiveWindow& w, bool escape) {
    // This refers into the optional that closing resets, so the reset has to stay at the end,
    // after the last use of the advice.
    const LiveFirewallAdvice& advice = *w.screen->firewall;
    const float width = std::min(ImGui::GetIO().DisplaySize.x - 36.0f, 560.0f);
    bool closing = escape;
    DialogFrame frame{"ultimate-live-firewall", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Gear, preset_accent_colour(), tr("Configure firewall"),
                      ultimate_endpoint_label(w.endpoint));
        ImGui::PushTextWrapPos(0.0f);
        for (const std::string& line : live_firewall_advice_lines(advice)) text_unformatted(line);
        ImGui::PopTextWrapPos();
        space_y(6);
        // Built anew in each frame and shown read-only, which still lets the text be selected and
        // copied.
        std::string commands = advice.ufw + "\n" + advice.nft;
        TextEditOptions options;
        options.multiline = true;
        options.flags = ImGuiInputTextFlags_ReadOnly;
        options.size = ImVec2(-1, ImGui::GetTextLineHeight() * 5);
        text_edit("##firewall-commands", commands, options);
        space_y(8);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Close (Esc)")).clicked) closing = true;
            });
        });
    });
    if (closing || dialog_close_requested(ImGui::GetCurrentContext())) w.screen->firewall.reset();
}

// The live view in its window or full-screen area; false when it closes.
bool live_view(App& app, LiveWindow& w, WindowControl& window, LiveCaptureSettings& capture) {
    LiveScreen& screen = *w.screen;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const std::string label = ultimate_endpoint_label(w.endpoint);
    bool open = true;
    if (w.bring_to_front) {
        // ImGui applies this to the next Begin, so it must come before either window is begun. The
        // flag is cleared at once, or the view would take the focus back in each frame.
        ImGui::SetNextWindowFocus();
        w.bring_to_front = false;
    }
    bool shown = false;
    if (screen.full_screen) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        // Full screen has an ID of its own and no close button. open stays true on this path, so
        // closing can come only from the screen's outcome.
        shown = ImGui::Begin((std::string("###") + kLiveFullScreenId).c_str(), nullptr,
                             ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollWithMouse);
    } else {
        // The smallest size gives way to a small display: at 320 units wide the limit is 320, not
        // 360, so the window can still fit.
        const ImVec2 limit(std::min(360.0f, display.x), std::min(280.0f, display.y));
        ImGui::SetNextWindowSize(ImVec2(std::min(800.0f, display.x), std::min(680.0f, display.y)), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints(limit, ImVec2(FLT_MAX, FLT_MAX));
        const std::string title = fmt::format("{} — {}###{}", tr("Live screen"), label, kLiveWindowId);
        shown = ImGui::Begin(title.c_str(), &open,
                             ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    }
    bool keep = true;
    if (shown) {
        const bool busy = w.power_off_sent && w.state->task.has_value();
        LiveScreenFrameFacts facts;
        facts.now = LiveClock::now();
        // Has to be asked between Begin and End, where the current window is the view's. Child
        // windows count as part of it.
        facts.focused = view_has_keyboard(app, w, ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows));
        facts.device_idle = !w.state->task.has_value();
        facts.close_requested = !open;
        facts.busy = busy;
        facts.pressed_at = w.pressed_at;
        facts.capture = &capture;
        facts.clipboard = put_png_on_clipboard;
        facts.monitor = live_monitor_pixels();
        // Captures app and w by reference, so the function must not be kept beyond this frame.
        facts.device_menu = [&app, &w](bool enabled) { return ultimate_device_menu(app, w.endpoint, w.joystick, enabled); };
        const LiveScreenOutcome out = live_screen_show(screen, facts);
        // ImGui wants an End for each Begin, whatever Begin returned. The outcome is handled after
        // it, so choosers and commands do not start inside the view's window.
        ImGui::End();
        keep = out.keep_open;
        if (out.repaint_later) window.repaint_after(kLiveRepaintMs / 1000.0);
        if (out.ask_folder != LiveFolderQuestion::None) ask_folder(w, out.ask_folder, capture);
        // A slider being dragged is stored once it is let go.
        if (!(screen.picture == app.settings.live_picture) && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            app.settings.live_picture = screen.picture;
            save_settings_or_toast(app);
        }
        // The other form of the view is a different ImGui window, which needs the focus in the
        // next frame for the keyboard to keep working.
        if (out.full_screen_changed) w.bring_to_front = true;
        // From here on screen refers to the replaced object, so the lines below must go through w.
        if (out.restart && keep) w.screen = new_screen(app, w.endpoint, screen.picture, screen.muted);
        if (out.menu_button) start_command(app, w, window, UltimateMachine{MachineAction::MenuButton});
        if (out.device_action) act_on(app, w, window, *out.device_action);
    } else {
        ImGui::End();
        // Collapsed or clipped: the close button still counts.
        if (!open) keep = live_screen_can_close(screen) ;
    }
    return keep;
}

}  // namespace

std::vector<std::string> live_firewall_advice_lines(const LiveFirewallAdvice& advice) {
    std::vector<std::string> lines{
        std::string(tr("This system needs no firewall set-up.")),
        std::string(tr("If ufw or nftables drops inbound UDP, these commands let the C64 Ultimate’s picture and "
                       "sound in:"))};
    // The extra line is shown only when the advice has no device address to put into its commands.
    if (advice.address.empty()) lines.emplace_back(tr("Put the device’s address in place of ADDRESS."));
    return lines;
}

std::string live_window_other_open_text() {
    return std::string(tr("Close the other Ultimate’s Live screen to open this one."));
}

bool live_window_other_device(const AppDevices& app, const UltimateEndpoint& device) {
    return app.live_window && !same_device(app.live_window->endpoint, device);
}

// Returns nothing on success and the refusal text when another device's view is open. Opening the
// same device again keeps its running session and brings the window forward.
std::optional<std::string> live_window_open(App& app, const UltimateEndpoint& device,
                                            std::shared_ptr<UltimateUiState> state) {
    if (app.live_window) {
        if (!same_device(app.live_window->endpoint, device)) return live_window_other_open_text();
        // An action handed over with a state of its own becomes the view's:
        // the device keeps one state, and the view's commands wait for it.
        LiveWindow& w = *app.live_window;
        // A state is taken over only if it is a different one with a running task and the view's
        // own is idle. Otherwise the view keeps its state, so a task it is following is not lost.
        if (state && state != w.state && state->task && !w.state->task) {
            // The kept pointer moves along with the view's, because live_window_frame compares the
            // two to decide whether to poll.
            if (app.ultimate_kept == w.state) app.ultimate_kept = state;
            w.state = std::move(state);
            w.state->devices = {device};
            w.state->selected = 0;
        }
        app.live_window->bring_to_front = true;
        app.repaint.request();
        return std::nullopt;
    }
    auto w = std::make_shared<LiveWindow>();
    w->endpoint = device;
    w->state = state ? std::move(state) : std::make_shared<UltimateUiState>();
    // A state that arrives with devices keeps its list for now; keep_to_view_device sets the
    // selection right before a command goes out.
    if (w->state->devices.empty()) {
        w->state->devices = {device};
        w->state->selected = 0;
    }
    w->screen = new_screen(app, device, app.settings.live_picture, false);
    // Commands of the panes for this device continue the window's state,
    // so that two actions never run on the device at once.
    if (!app.ultimate_kept || !app.ultimate_kept->task) app.ultimate_kept = w->state;
    app.live_window = std::move(w);
    app.repaint.request();
    return std::nullopt;
}

void live_window_frame(App& app, WindowControl& window) {
    if (!app.live_window) return;
    // The extra reference keeps the window alive to the end of the function, even after
    // app.live_window is reset below.
    const std::shared_ptr<LiveWindow> hold = app.live_window;
    LiveWindow& w = *hold;
    UltimateUiState& st = *w.state;
    // A state that is also app.ultimate_kept is passed over here; only one that belongs to the
    // view alone is polled.
    if (app.ultimate_kept != w.state) ultimate_poll_control_task(st, app.disk_sets);
    if (w.power_off_sent && !st.task) w.power_off_sent = false;
    LiveCaptureSettings capture = capture_settings_of(app.settings);
    // The view and the chooser change the copy, and comparing it with this one at the end saves
    // the settings only in frames where something changed.
    const LiveCaptureSettings before = capture;
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

    bool keep = true;
    // The order of the branches is the order of precedence: a pending question hides the
    // information, which hides the firewall advice, which hides the picture. The other branches
    // clear confirming, so a question that vanished elsewhere does not leave it set.
    if (w.confirming && st.pending_confirmation) {
        const float width = ImGui::GetIO().DisplaySize.x;
        const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
        if (auto command = ultimate_machine_action_item(st, width, escape, enter))
            start_command(app, w, window, std::move(*command));
        // An empty pending_confirmation means the question is over, whether it returned a command
        // or was dismissed.
        if (!st.pending_confirmation) {
            w.confirming = false;
            w.bring_to_front = true;  // the picture takes the keyboard again
        }
    } else if (w.info_open) {
        w.confirming = false;
        information_view(w, escape);
        if (!w.info_open) w.bring_to_front = true;
    } else if (w.screen->firewall) {
        w.confirming = false;
        firewall_view(w, escape);
        if (!w.screen->firewall) w.bring_to_front = true;
    } else {
        w.confirming = false;
        keep = live_view(app, w, window, capture);
    }
    // The press belongs to this frame only.
    w.pressed_at.reset();
    // Drawn after the view, so a chooser asked for in this frame already appears in it. A closing
    // view no longer draws one.
    if (keep && w.picker) take_picker(app, w, window, capture);
    // Asks for a frame every tenth of a second while a task runs, so its end is noticed without
    // any input.
    if (st.task) window.repaint_after(0.1);
    if (!(capture == before)) {
        app.settings.live_capture_folder = capture.folder;
        app.settings.live_lossless_audio = capture.lossless_audio;
        app.settings.live_capture = capture.to_folder;
        save_settings_or_toast(app);
    }
    if (!keep) {
        // The state can outlive the window through app.ultimate_kept, so an unanswered question
        // must not stay in it.
        st.pending_confirmation.reset();
        // Removes this window only; if app.live_window has come to hold another one during the
        // frame, that one stays.
        if (app.live_window == hold) app.live_window.reset();
        window.repaint();
    }
}

bool live_window_keyboard_input(App& app, InputFrame& input, bool window_focused) {
    if (!app.live_window || !app.live_window->screen) return false;
    LiveWindow& w = *app.live_window;
    // Both values are stored before the keyboard rule is applied, since view_has_keyboard reads
    // main_focused. An old press is dropped, and of several primary presses in one batch the first
    // counts.
    w.main_focused = window_focused;
    w.pressed_at.reset();
    for (const InputEvent& event : input.events) {
        const auto* press = std::get_if<PointerButtonEvent>(&event);
        if (press && press->pressed && press->button == PointerButton::Primary) {
            w.pressed_at = PointerPos{press->x, press->y};
            break;
        }
    }
    // Focus inside the toolkit comes from the last drawn frame, as this runs outside the view's
    // Begin and End.
    return live_screen_keyboard_input(*w.screen, input, view_has_keyboard(app, w, live_view_has_focus()));
}

void live_window_act(App& app, WindowControl& window, const PaneMenuAction& action) {
    if (app.live_window && app.live_window->screen) act_on(app, *app.live_window, window, action);
}

void live_window_release_keys(AppDevices& app) {
    if (app.live_window && app.live_window->screen) live_screen_release_keys(*app.live_window->screen);
}

UltimateWaitBefore live_window_stop_for_power_off(AppDevices& app, const UltimateEndpoint& device) {
    // With no view of this device there is nothing to wait for, and the caller gets an empty
    // result.
    if (!app.live_window || !app.live_window->screen || !same_device(app.live_window->endpoint, device)) return {};
    LiveWindow& w = *app.live_window;
    LiveScreen& screen = *w.screen;
    // The device goes away: nothing of it may still be recorded, typed or
    // streamed when the command leaves.
    w.power_off_sent = true;
    live_screen_stop_recording(screen);
    live_screen_release_keys(screen);
    std::function<bool(std::chrono::milliseconds)> stream_ended;
    if (LiveSession* session = screen.source->session()) {
        // Stopping is only requested here. The waiter is fetched now so that the returned function
        // needs neither the session nor the window.
        session->stop();
        stream_ended = session->ended_waiter();
    }
    // The captures are held by value, so the wait can run after the view has closed. The waits
    // follow one another: two keyboard states and the stream, at 8 seconds each, can add up to 24.
    return [keys = keyboard_capture_states(screen.keyboard), stream_ended = std::move(stream_ended)] {
        // Each waits no longer than its own requests' time-outs allow.
        for (const auto& k : keys) keyboard_capture_wait_ended(*k, std::chrono::seconds(8));
        if (stream_ended) stream_ended(std::chrono::seconds(8));
    };
}

// Gives the same stop orders as for power-off but returns no wait; live_window_workers_ended tells
// when the workers are done.
void live_window_stop_for_exit(AppDevices& app) {
    if (!app.live_window || !app.live_window->screen) return;
    LiveScreen& screen = *app.live_window->screen;
    live_screen_stop_recording(screen);
    live_screen_release_keys(screen);
    if (LiveSession* session = screen.source->session()) session->stop();
}

bool live_window_workers_ended(AppDevices& app) {
    if (!app.live_window || !app.live_window->screen) return true;
    LiveScreen& screen = *app.live_window->screen;
    const LiveStreamPhase phase = screen.source->phase();
    // Starting, Running and Stopping count as unfinished. A source without a session has no stream
    // to wait for, which leaves the keyboard workers to decide.
    const bool stream_ended =
        !screen.source->session() || phase == LiveStreamPhase::Stopped || phase == LiveStreamPhase::Failed;
    return stream_ended && keyboard_workers_ended(screen.keyboard);
}

std::shared_ptr<UltimateClient> live_window_client(const AppDevices& app) {
    return app.live_window ? app.live_window->endpoint.client : nullptr;
}

void live_window_shutdown(AppDevices& app) {
    if (!app.live_window) return;
    // The screen is shut down while the window still owns it, and only then is the window dropped.
    if (app.live_window->screen) live_screen_shutdown(*app.live_window->screen);
    app.live_window.reset();
}

}  // namespace varnwick
