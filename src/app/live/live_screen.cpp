#include "app/live/live_screen.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/live/live_picture_menu.hpp"
#include "app/live/pictured_keyboard.hpp"
#include "app/widgets/menu.hpp"
#include "domain/c64_keyboard_layout.hpp"
#include "domain/language.hpp"
#include "domain/language_format.hpp"

namespace varnwick {

namespace {

void take_new_frame(LiveScreen& screen, LiveClock::time_point now) {
    auto frame = screen.source->take_frame();
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        frame->rgb.size() != static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3) {
        return;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 4);
    for (std::size_t i = 0, j = 0; i < frame->rgb.size(); i += 3, j += 4) {
        rgba[j] = frame->rgb[i];
        rgba[j + 1] = frame->rgb[i + 1];
        rgba[j + 2] = frame->rgb[i + 2];
        rgba[j + 3] = 0xFF;
    }
    screen.video.update(rgba.data(), frame->width, frame->height);
    screen.last_frame_at = now;
}

ImU32 tone_colour(LiveStatusTone tone) {
    switch (tone) {
        case LiveStatusTone::Amber: return IM_COL32(255, 196, 61, 255);
        case LiveStatusTone::Red: return IM_COL32(240, 90, 90, 255);
        case LiveStatusTone::Normal: break;
    }
    return ImGui::GetColorU32(ImGuiCol_Text);
}

void keyboard_menu(LiveScreen& screen, bool running) {
    LiveKeyboardInput& input = screen.keyboard;
    const bool capture_ok =
        !input.capture || keyboard_capture_status(*input.capture).kind == KeyboardCaptureStateKind::Active;
    const bool enabled = running && capture_ok;
    const bool on = keyboard_is_on(input);
    menu_style(252);
    const auto row = menu_item(IconKind::Keyboard, tr("C64 keyboard", "Клавиатура C64"), on ? "Esc" : "", enabled,
                               on ? MenuItemKind::Ticked : MenuItemKind::Normal);
    if (row.hovered) {
        ImGui::SetTooltip("%s", std::string(tr("Esc releases the keyboard. Ctrl = CTRL, Alt = Commodore, F9 = "
                                               "RUN/STOP, F12 = RESTORE.",
                                               "Esc — отпустить клавиатуру. Ctrl — CTRL, Alt — Commodore, F9 — "
                                               "RUN/STOP, F12 — RESTORE."))
                                    .c_str());
    }
    if (row.clicked) {
        // Keys the window holds down now came through our input frame
        // before the toolkit; they are in `held` already.
        keyboard_toggle(input, {}, screen.device);
        ImGui::CloseCurrentPopup();
    }
    menu_separator();
    if (auto keys = petscii_palette_panel(enabled && input.held.empty())) {
        std::erase_if(input.latched_keys, [](const std::string& k) { return k != "shift_lock"; });
        keyboard_send_keys(input, *keys, screen.device);
    }
}

}  // namespace

std::unique_ptr<LiveScreen> live_screen_new(std::unique_ptr<LivePictureSource> source, LiveKeyboardDevice device,
                                            const LivePicture& picture, LiveClock::time_point now) {
    auto screen = std::make_unique<LiveScreen>();
    screen->source = std::move(source);
    screen->device = std::move(device);
    screen->picture = picture;
    screen->opened_at = now;
    return screen;
}

bool live_screen_keyboard_input(LiveScreen& screen, InputFrame& frame, bool focused) {
    return keyboard_map_pc_event(screen.keyboard, frame, focused);
}

std::vector<LiveStatusLine> live_screen_status_lines(LiveScreen& screen, LiveClock::time_point now) {
    std::vector<LiveStatusLine> lines;
    if (screen.status_message) lines.push_back({*screen.status_message});
    const LiveClock::time_point since = screen.last_frame_at.value_or(screen.opened_at);
    const double quiet = std::chrono::duration<double>(now - since).count();
    if (auto stream = live_stream_status(screen.source->phase(), screen.source->failure(), quiet, !screen.video.empty())) {
        lines.push_back(*stream);
    }
    if (screen.keyboard.last_error) {
        lines.push_back({trf("C64 keyboard: {}", "Клавиатура C64: {}", *screen.keyboard.last_error),
                         LiveStatusTone::Amber});
    } else if (keyboard_is_on(screen.keyboard)) {
        lines.push_back({std::string(tr("Esc to release keyboard", "Esc — отпустить клавиатуру"))});
    }
    return lines;
}

LiveScreenOutcome live_screen_show(LiveScreen& screen, const LiveScreenFrameFacts& facts) {
    LiveScreenOutcome outcome;
    const LivePhase phase = screen.source->phase();
    const bool running = phase == LivePhase::Running;

    if (keyboard_poll_capture(screen.keyboard)) screen.keyboard.wanted = false;
    if (running && screen.device.client) {
        keyboard_start_capture(screen.keyboard, facts.focused, screen.device);
    } else if (screen.keyboard.capture || screen.keyboard.wanted) {
        keyboard_release(screen.keyboard);
    }
    if (screen.keyboard.full_screen_request) {
        screen.keyboard.full_screen_request = false;
        screen.full_screen = !screen.full_screen;
    }
    if (screen.keyboard.screen_shot_request) {
        screen.keyboard.screen_shot_request = false;
        if (!screen.video.empty()) screen.screen_shot_requested = true;
    }
    if (screen.keyboard.save_replay_request) {
        screen.keyboard.save_replay_request = false;
        screen.replay_save_requested = true;
    }
    take_new_frame(screen, facts.now);

    if (!screen.full_screen && ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu(std::string(tr("Capture", "Захват")).c_str())) {
            menu_style(220);
            // The desktop takes Alt+F2 and Alt+F3 on many systems: the rows
            // reach the same actions.
            if (menu_item(IconKind::Crop, tr("Screen shot", "Снимок экрана"), "Alt+F2", !screen.video.empty(),
                          MenuItemKind::Normal)
                    .clicked) {
                screen.screen_shot_requested = true;
            }
            if (menu_item(IconKind::Refresh, tr("Save last 30 seconds", "Сохранить последние 30 секунд"), "Alt+F3",
                          screen.keyboard.replay_on, MenuItemKind::Normal)
                    .clicked) {
                screen.replay_save_requested = true;
            }
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(std::string(tr("Picture", "Изображение")).c_str())) {
            menu_style(300);
            if (menu_item(IconKind::Pc, tr("Full screen", "Полный экран"), "F11", true, MenuItemKind::Normal).clicked) {
                screen.full_screen = true;
            }
            menu_separator();
            outcome.picture_changed = live_picture_menu(screen.picture);
            ImGui::EndMenu();
        }
        if (!running) ImGui::BeginDisabled();
        if (ImGui::BeginMenu(std::string(tr("Keyboard", "Клавиатура")).c_str())) {
            keyboard_menu(screen, running);
            ImGui::EndMenu();
        }
        if (!running) ImGui::EndDisabled();
        ImGui::EndMenuBar();
    }

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    const float status_height = screen.full_screen ? 0.0f : ImGui::GetFrameHeight();
    avail.y = std::max(0.0f, avail.y - status_height);
    const LiveBox area{origin.x, origin.y, avail.x, avail.y};
    std::optional<LivePictureTexture> texture;
    if (!screen.video.empty()) texture = screen.video.texture();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const LiveOverlayLayout layout =
        live_screen_monitor_overlay(list, area, texture, screen.picture, screen.full_screen, screen.overlay);
    if (layout.frame_shown) {
        const bool usable = running && facts.focused && facts.device_idle;
        if (!usable) screen.keyboard.latched_keys.clear();
        const auto clicked = pictured_keyboard_show(list, layout.keyboard,
                                                    usable ? &screen.keyboard.latched_keys : nullptr,
                                                    facts.device_idle);
        if (clicked && *clicked == "menu") {
            outcome.menu_button = true;
        } else if (clicked) {
            if (auto keys = pictured_keyboard_press(screen.keyboard.latched_keys, *clicked)) {
                keyboard_send_keys(screen.keyboard, *keys, screen.device);
            }
        }
    } else {
        screen.keyboard.latched_keys.clear();
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + avail.y));
    ImGui::Dummy(ImVec2(avail.x, 0));
    if (!screen.full_screen) {
        bool first = true;
        for (const LiveStatusLine& line : live_screen_status_lines(screen, facts.now)) {
            if (!first) ImGui::SameLine(0, 16);
            first = false;
            ImGui::PushStyleColor(ImGuiCol_Text, tone_colour(line.tone));
            ImGui::TextUnformatted(line.text.c_str());
            ImGui::PopStyleColor();
        }
    }
    outcome.repaint_later = phase != LivePhase::Stopped && phase != LivePhase::Failed;
    return outcome;
}

void live_screen_shutdown(LiveScreen& screen) { keyboard_release(screen.keyboard); }

}  // namespace varnwick
