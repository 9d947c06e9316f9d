#include "app/ultimate/ultimate_exit.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/main_window.hpp"
#include "app/theme.hpp"
#include "app/ultimate/ultimate_status_view.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "infra/ultimate/ultimate_workers.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

bool device_work_ended(AppDevices& app) { return ultimate_join_ended_workers() == 0 && live_window_workers_ended(app); }

// Every request to a device that something of ours still waits for ends
// within about a second, and no new one goes out.
void abandon_device_requests(AppDevices& app) {
    ultimate_abandon_running_workers();
    if (auto client = live_window_client(app)) client->abandon_requests();
}

void wrapped(std::string_view text, std::optional<Rgba> colour = std::nullopt) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    if (colour) ImGui::PopStyleColor();
}

// What the close waits for; "Quit now" once a freeze took long.
void waiting_window(UltimateExit& e, bool machine, bool offer_quit) {
    const float width = std::min(ImGui::GetIO().DisplaySize.x - 36.0f, 440.0f);
    DialogFrame frame{"ultimate-exit-wait", width, 22, 16, false};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Game, preset_accent_colour(), tr("Quitting"), "C64 Ultimate");
        ultimate_spinner();
        ImGui::SameLine();
        wrapped(machine ? tr("Waiting for Freeze to CRT to put the C64 back as it was before quitting…")
                        : tr("Stopping the work with the C64 Ultimate before quitting…"));
        if (!offer_quit) return;
        space_y(8);
        wrapped(tr("Quitting now may leave the C64 frozen until it is reset."), rgb(0xF05A5A));
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Quit now"), rgb(0xF05A5A), rgb(0xFFFFFF)).clicked) e.quit_now = true;
            });
        });
    });
}

}  // namespace

bool ultimate_exit_holds_close(AppDevices& app, WindowControl& window) {
    if (app.ultimate_exit && app.ultimate_exit->done) {
        // The close it asked for; should another part of the program have
        // kept the window then, a later close looks at the device afresh
        // (unless its requests were given up already).
        const bool gave_up = app.ultimate_exit->abandoned_at.has_value();
        app.ultimate_exit.reset();
        if (gave_up || device_work_ended(app)) return false;
    }
    if (!app.ultimate_exit) {
        if (device_work_ended(app)) return false;
        app.ultimate_exit = std::make_shared<UltimateExit>();
        app.ultimate_exit->asked_at = window.now();
        // A freeze puts the C64 back and ends; the live view stops.
        ultimate_ask_workers_to_stop();
        live_window_stop_for_exit(app);
    }
    window.cancel_close();
    window.repaint();
    return true;
}

void ultimate_exit_frame(App& app, WindowControl& window) {
    ultimate_join_ended_workers();
    if (!app.ultimate_exit || app.ultimate_exit->done) return;
    UltimateExit& e = *app.ultimate_exit;
    const double now = window.now();
    const bool machine = !e.quit_now && ultimate_machine_writers_running() > 0;
    if (!machine && !e.machine_free_at) e.machine_free_at = now;
    const bool ended = device_work_ended(app);
    if (!ended && !e.abandoned_at && e.machine_free_at &&
        (e.quit_now || now - *e.machine_free_at >= kUltimateExitPolite)) {
        abandon_device_requests(app);
        e.abandoned_at = now;
    }
    if (ended || (e.abandoned_at && now - *e.abandoned_at >= kUltimateExitAbandoned)) {
        e.done = true;
        // The close asked for now: never turned into hiding in the tray.
        app.close_requested = true;
        window.request_close();
        return;
    }
    waiting_window(e, machine, machine && now - e.asked_at >= kUltimateExitOfferQuit);
    window.repaint_after(0.05);
}

void ultimate_exit_shutdown(AppDevices& app) {
    ultimate_ask_workers_to_stop();
    live_window_stop_for_exit(app);
    // A freeze that started in the very frame of the close still puts the
    // C64 back; anything else gets a short bound.
    const auto machine_until = std::chrono::steady_clock::now() + 15s;
    while (ultimate_machine_writers_running() > 0 && std::chrono::steady_clock::now() < machine_until)
        ultimate_join_workers_within(100ms);
    if (!ultimate_join_workers_within(500ms) || !live_window_workers_ended(app)) {
        abandon_device_requests(app);
        ultimate_join_workers_within(2s);
    }
    live_window_shutdown(app);
}

}  // namespace varnwick
