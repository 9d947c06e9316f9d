/*
 * Draws the live view's menu bar and turns clicks into effects in three ways: direct calls on the
 * session and the view, request flags in LiveScreen, and fields of the outcome for what the window
 * has to do itself. live_screen_menu_bar opens the menus through bar_menu, which runs a body only
 * while its menu is open. The bodies share one LiveMenuInputs, so a change made in one is seen by
 * whatever runs later in the pass. Rows that stop the stream or ask for a folder release the C64's
 * keys first.
 */
#include "app/live/live_screen_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/live/live_picture_menu.hpp"
#include "app/live/pictured_keyboard.hpp"
#include "app/widgets/menu.hpp"
#include "domain/live_firewall_command.hpp"
#include "infra/live/live_session.hpp"
#include "infra/ultimate/live_firewall_rules.hpp"

namespace varnwick {
namespace {

bool stream_ended(LiveStreamPhase phase) { return phase == LiveStreamPhase::Stopped || phase == LiveStreamPhase::Failed; }

// A click on an enabled row closes the open menu.
bool clicked(IconKind icon, std::string_view label, std::string_view hint, bool enabled,
             MenuItemKind kind = MenuItemKind::Normal) {
    // Testing enabled again makes a click reported for a greyed row count for nothing. Rows that
    // call menu_item directly have to repeat this test and close the popup themselves.
    const bool chosen = menu_item(icon, label, hint, enabled, kind).clicked && enabled;
    if (chosen) ImGui::CloseCurrentPopup();
    return chosen;
}

// This system needs no firewall set-up: the view says so in place of the
// picture, with the commands for a host firewall that drops the streams.
void show_firewall_advice(LiveScreen& v) {
    live_screen_release_keys(v);
    std::error_code error;
    // The link names the running program on Linux. If it cannot be read, the error overload yields
    // an empty path instead of throwing.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    v.firewall = live_firewall_advice(FirewallConfigure{v.device_host}, program);
}

void stream_menu(LiveMenuInputs& in) {
    LiveScreen& v = in.view;
    LiveSession* session = v.source->session();
    const bool running = in.phase == LiveStreamPhase::Running;
    menu_style(220);
    if (stream_ended(in.phase)) {
        // Restarting rebuilds the view, so it has to wait until the old view's keyboard workers
        // have ended.
        if (clicked(IconKind::Video, tr("Start stream"), "",
                    in.menus_enabled && keyboard_workers_ended(v.keyboard) && !in.facts.busy))
            in.out.restart = true;
    } else if (clicked(IconKind::Stop, tr("Stop stream"), "",
                       in.menus_enabled && in.phase != LiveStreamPhase::Stopping)) {
        // Keys go before the stream. The view itself stays open, and once the phase is Stopped
        // this row turns into the start row.
        live_screen_release_keys(v);
        if (session) session->stop();
    }
    menu_separator();
    if (clicked(IconKind::Gear, tr("Configure firewall…"), "", in.menus_enabled)) show_firewall_advice(v);
    // The rows below call the session without a further check; a source without one gets only the
    // rows above.
    if (!session) return;
    if (clicked(IconKind::SpeakerMuted, tr("Mute"), "", in.menus_enabled && running,
                v.muted ? MenuItemKind::Ticked : MenuItemKind::Normal)) {
        v.muted = !v.muted;
        // The view keeps the state for the tick and the session applies it, so the two are changed
        // together.
        session->set_mute(v.muted);
    }
    if (clicked(IconKind::Refresh, tr("Restart audio"), "",
                in.menus_enabled && running && !in.facts.busy &&
                    session->audio_status().kind != AudioStatus::Kind::Starting))
        session->restart_audio();
    if (running && !v.video.empty()) {
        menu_separator();
        // Only a height of exactly 240 reads NTSC; every other height reads PAL, so 384 × 272 is
        // shown as PAL.
        ImGui::TextDisabled("%s", fmt::format("{}  ·  {} × {}", in.picture_height == 240 ? "NTSC" : "PAL",
                                              in.picture_width, in.picture_height)
                                      .c_str());
        if (session->is_multicast()) ImGui::TextDisabled("%s", std::string(tr("LAN multicast")).c_str());
    }
}

void capture_menu(LiveMenuInputs& in) {
    LiveScreen& v = in.view;
    LiveSession* session = v.source->session();
    const bool running = in.phase == LiveStreamPhase::Running;
    const bool picture = !v.video.empty();
    // Also decides whether the replay buffer may be turned on. The session test stands before the
    // audio test because the pointer may be null.
    const bool record_ok = in.menus_enabled && running && !in.facts.busy && picture && session &&
                           session->audio_status().kind == AudioStatus::Kind::Playing;
    menu_style(245);
    // live_screen_show has already collected this flag when the menus are drawn, so the shot is
    // taken in the next pass.
    if (clicked(IconKind::Camera, tr("Screen shot"), "Alt+F2", in.menus_enabled && picture))
        v.screen_shot_requested = true;
    if (!v.recording) {
        if (clicked(IconKind::Video, tr("Start recording…"), "", record_ok)) {
            live_screen_release_keys(v);
            // Recording starts at once only with a known folder and capture to folder ticked;
            // otherwise the window asks for the folder and nothing starts here.
            if (in.capture.folder && in.capture.to_folder) {
                live_screen_start_recording(v, *in.capture.folder, in.capture.lossless_audio,
                                            std::chrono::system_clock::now());
            } else {
                in.out.ask_folder = LiveFolderQuestion::Recording;
            }
        }
    } else if (clicked(IconKind::Video, tr("Stop recording"), "", true)) {
        // This row is enabled even when the other rows are not, so a running recording can be
        // ended at any time it is listed.
        live_screen_stop_recording(v);
    }
    // Uses menu_item directly because the tooltip needs the hover state, which clicked() does not
    // return.
    const Response wav = menu_item(IconKind::Music, tr("Save lossless stereo WAV"), "", in.menus_enabled,
                                   in.capture.lossless_audio ? MenuItemKind::Ticked : MenuItemKind::Normal);
    if (wav.hovered)
        ImGui::SetTooltip("%s",
                          std::string(tr("Save original 16-bit audio beside new recordings and replays")).c_str());
    if (wav.clicked && in.menus_enabled) {
        in.capture.lossless_audio = !in.capture.lossless_audio;
        ImGui::CloseCurrentPopup();
    }
    // Read once for both replay rows: after switching the buffer on, the save row becomes
    // available in the next pass. A running buffer can be turned off even when record_ok is false.
    const bool replay_on = v.replay != nullptr;
    if (clicked(IconKind::Video, tr("Keep last 30 seconds"), "", replay_on || record_ok,
                replay_on ? MenuItemKind::Ticked : MenuItemKind::Normal)) {
        if (replay_on) {
            live_screen_replay_off(v);
        } else if (!in.capture.folder) {
            live_screen_release_keys(v);
            // With no folder to go to, capture to folder cannot stay on.
            if (in.capture.to_folder) {
                in.capture.to_folder = false;
            } else {
                in.out.ask_folder = LiveFolderQuestion::ReplayFolder;
            }
        } else {
            live_screen_replay_on(v);
        }
    }
    // live_screen_show collects this flag after the menus, so the save starts in the same pass.
    // The row is greyed while an earlier save is still held.
    if (clicked(IconKind::Video, tr("Save last 30 seconds"), "Alt+F3", replay_on && in.menus_enabled && !v.replay_save))
        v.replay_save_requested = true;
    if (clicked(IconKind::Folder, tr("Capture to folder"), "", in.menus_enabled,
                in.capture.to_folder ? MenuItemKind::Ticked : MenuItemKind::Normal)) {
        // Unticking takes effect here, but ticking only asks for a folder; to_folder stays false
        // in this pass.
        if (in.capture.to_folder) {
            in.capture.to_folder = false;
        } else {
            live_screen_release_keys(v);
            in.out.ask_folder = LiveFolderQuestion::CaptureFolder;
        }
    }
}

void picture_menu(LiveMenuInputs& in) {
    menu_style(280);
    if (clicked(IconKind::FullScreen, tr("Full screen"), "F11", in.menus_enabled)) {
        // Changed in the middle of the pass: the menu bar is completed, then the picture below is
        // laid out in the new mode.
        in.view.full_screen = !in.view.full_screen;
        in.out.full_screen_changed = true;
    }
    menu_separator();
    in.out.picture_changed = live_picture_menu(in.view.picture);
}

void keyboard_menu(LiveMenuInputs& in) {
    LiveScreen& v = in.view;
    LiveKeyboardInput& input = v.keyboard;
    // The row works with no capture or with an active one. While a capture is in any other state,
    // a toggle is refused.
    const bool capture_ok =
        !input.capture || keyboard_capture_status(*input.capture).kind == KeyboardCaptureStateKind::Active;
    const bool on = keyboard_is_on(input);
    menu_style(252);
    const auto row = menu_item(IconKind::Keyboard, tr("C64 keyboard"), on ? "Esc" : "", capture_ok,
                               on ? MenuItemKind::Ticked : MenuItemKind::Normal);
    if (row.hovered) {
        ImGui::SetTooltip("%s", std::string(tr("Esc releases the keyboard. Ctrl = CTRL, Alt = Commodore, F9 = "
                                               "RUN/STOP, F12 = RESTORE."))
                                    .c_str());
    }
    if (row.clicked && capture_ok) {
        // Keys the window holds down now came through our input frame
        // before the toolkit; they are in `held` already.
        keyboard_toggle(input, {}, v.device);
        ImGui::CloseCurrentPopup();
    }
    menu_separator();
    // The palette is off while a PC key is held, so its keys are not mixed with those the user is
    // pressing.
    if (auto keys = petscii_palette_panel(capture_ok && input.held.empty())) {
        // Only shift lock outlasts a palette choice: with "shift_lock" and one other key latched,
        // just "shift_lock" remains. The keys sent are the palette's own.
        std::erase_if(input.latched_keys, [](const std::string& k) { return k != "shift_lock"; });
        keyboard_send_keys(input, *keys, v.device);
    }
}

// The button of one menu; a disabled one is greyed and does not open.
template <class Body>
void bar_menu(std::string_view label, bool enabled, Body body) {
    // BeginDisabled and EndDisabled must pair. enabled is a copy, so a body that changes the
    // view's state cannot upset the second test.
    if (!enabled) ImGui::BeginDisabled();
    // EndMenu may be called only when BeginMenu returned true. The label is copied because a
    // string_view need not end in a null character.
    if (ImGui::BeginMenu(std::string(label).c_str())) {
        body();
        ImGui::EndMenu();
    }
    if (!enabled) ImGui::EndDisabled();
}

}  // namespace

void live_screen_menu_bar(LiveMenuInputs& in) {
    const bool running = in.phase == LiveStreamPhase::Running;
    // Both branches push one style value, so the single PopStyleVar at the end fits either. Below
    // a width of 480 the gaps shrink to 3.
    if (ImGui::GetContentRegionAvail().x < 480)
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, ImGui::GetStyle().ItemSpacing.y));
    else
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImGui::GetStyle().ItemSpacing);
    // Stream, Capture and Picture open even while the menus are disabled and leave it to their
    // rows to refuse; that keeps the stop recording row in reach. The Keyboard menu is greyed as a
    // whole.
    bar_menu(tr("Stream"), true, [&] { stream_menu(in); });
    bar_menu(tr("Capture"), true, [&] { capture_menu(in); });
    bar_menu(tr("Picture"), true, [&] { picture_menu(in); });
    bar_menu(tr("Keyboard"), running && in.menus_enabled && !in.facts.busy, [&] { keyboard_menu(in); });
    if (in.facts.device_menu) {
        bar_menu("C64", in.menus_enabled, [&] {
            menu_style(186);
            // The menu opens on a busy device too; the body is told through its argument that its
            // rows cannot be used.
            if (auto chosen = in.facts.device_menu(in.facts.device_idle && !in.facts.busy)) {
                in.out.device_action = std::move(*chosen);
                ImGui::CloseCurrentPopup();
            }
        });
    }
    ImGui::PopStyleVar();
}

}  // namespace varnwick
