#include "app/app.hpp"

#include <SDL.h>
#include <imgui.h>

#include <filesystem>

#include "app/app_panes.hpp"
#include "app/app_raw_input.hpp"
#include "app/app_session.hpp"
#include "app/dialogs/rename_recovery_text.hpp"
#include "app/input/focus_hold.hpp"
#include "app/input/pointer_steps.hpp"
#include "app/live/live_window.hpp"
#include "app/settings/settings_window.hpp"
#include "app/shell/properties_view.hpp"
#include "app/theme.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_exit.hpp"
#include "app/widget_memory.hpp"
#include "core/shortcut_table.hpp"
#include "domain/container_kind.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/fsops/rename_registry.hpp"
#include "infra/services/job_runner.hpp"
#include "infra/services/job_validation.hpp"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "infra/update/release_check_run.hpp"
#include "platform/app_dirs.hpp"
#include "platform/desktop_open.hpp"

#include "app/language.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray_icon.hpp"

namespace varnwick {

App::App() = default;
App::~App() = default;

std::string window_title_for(const std::string& location_text) {
    std::string shown;
    if (location_text.empty()) {
        shown = std::string(tr("This PC"));
    } else if (auto url = remote_display_url(location_text)) {
        shown = *url;
    } else if (path_is_absolute(location_text) || place_classes(location_text).kind == LocationKind::SmbServer) {
        shown = location_text;
    } else {
        std::error_code ec;
        auto abs = std::filesystem::absolute(location_text, ec);
        shown = ec ? location_text : abs.string();
    }
    return "Varnwick — " + one_line_text(shown);
}

namespace {

// The hooks through which commands ask about containers, servers and jobs,
// all answered by the file services' provider and backends.
void install_file_service_hooks(App& app) {
    const std::shared_ptr<const LocalFsProvider> files = app.services.files;
    // The services are read at each call: a test may swap them after start-up.
    app.place_of = [&app](const std::string& location) {
        const auto& now = app.services.files;
        return now ? now->place_of(location, SplitProbe::Known) : classify_place(location);
    };
    app.container_of = [place_of = app.place_of](const std::string& location) -> std::optional<ContainerFacts> {
        const ClassifiedPlace place = place_of(location);
        if (!place.in_container()) return std::nullopt;
        ContainerFacts facts;
        // ZIP, 7z and tar.gz on this machine are edited in place (not a disk
        // image stored in one); D64 images take PRG and SEQ files through F5.
        facts.editable = place.where == PlaceClass::EditableArchive;
        facts.c64_image = place.where == PlaceClass::LocalDiskImage && names_disk_image(place.container);
        return facts;
    };
    app.server_connected = [remote = files->backends().remote](const RemoteServer& server) {
        return remote && remote->server_is_connected(server);
    };
    app.job_starter = std::make_unique<FileJobStarter>(files);
    app.job_validator = [files](const JobKind& kind) {
        return job_validate(kind, job_archive_checks(files, SplitProbe::Known));
    };
}

}  // namespace

std::unique_ptr<App> app_new(AppInit init) {
    auto app = std::make_unique<App>();
    app->settings = init.settings ? std::move(*init.settings) : load_settings();
    app->settings_saver = std::make_unique<SettingsSaver>(init.repaint);
    if (init.apply_theme) apply_settings_theme(app->settings);
    set_shortcut_table(build_shortcut_table(app->settings.hotkeys));
    app->repaint = init.repaint;
    if (init.inbox) app->inbox = init.inbox;
    app->instance_folder = std::move(init.instance_folder);
    app->query_drive = std::move(init.query_drive);
    app->desktop_tray = init.desktop_tray;
    app->open_link = [](const std::string& address) { return platform::desktop_open(address); };
    app->services = init.services ? std::move(*init.services) : fs_services_create(app->repaint);
    install_file_service_hooks(*app);
    // Disk images on a connected Ultimate are only rewritten after the device
    // itself says no drive is using them.
    ultimate_set_drive_access(ultimate_http_drive_access());
    app->desktop_drag = x11_desktop_drag();
    app->drive_roots = app->services.provider->list_drives();
    const std::string start = app->drive_roots.empty() ? platform::home_folder() : app->drive_roots.front();
    // Items a batch rename left under other names when it died get their
    // names back before any pane lists their folder.
    const RenameRecovery renames = rename_recover_recorded_batches();
    build_panes(*app, start, init.start_folder);
    show_rename_recovery(*app, renames);
    if (!init.drive_sources.device_roots) {
        init.drive_sources.device_roots = [remote = app->services.files->backends().remote] {
            return remote ? remote->mtp_device_roots() : std::vector<std::string>{};
        };
        if (!init.drive_sources.refresh_devices) {
            init.drive_sources.refresh_devices = [remote = app->services.files->backends().remote] {
                if (remote) remote->mtp_refresh_devices();
            };
        }
    }
    app->drive_watcher =
        start_drive_watcher(std::chrono::milliseconds(700), app->repaint, std::move(init.drive_sources));
    probe_all_drives(*app);
    return app;
}

void apply_settings_theme(const Settings& settings) {
    if (!ImGui::GetCurrentContext()) return;
    ThemeValues v;
    v.dark = settings.theme.dark;
    v.preset_light = settings.theme.preset_light;
    v.preset_dark = settings.theme.preset_dark;
    v.rounding = settings.theme.rounding;
    apply_theme(ImGui::GetCurrentContext(), v, settings.theme.font);
}

namespace {
void show_save_failure(App& app, const std::string& error) {
    show_toast(app.toast, std::string(tr("Failed to save settings: ")) + error, true);
}
}  // namespace

void save_settings_or_toast(App& app) {
    if (app.settings_saver) {
        app.settings_saver->save(app.settings);
    } else if (auto error = save_settings(app.settings)) {
        show_save_failure(app, word(*error));
    }
}

void take_settings_saves(App& app) {
    if (!app.settings_saver) return;
    if (auto error = app.settings_saver->take_result(app.settings)) show_save_failure(app, word(*error));
}

void app_raw_input(App& app, InputFrame& input, const RawKeyState& keys, WindowControl& window) {
    if (std::exchange(app.font_reload_waiting, false)) apply_settings_theme(app.settings);
    // Before anything holds input back: a chord being recorded takes the
    // frame's keys and text, and those waiting for later frames.
    settings_take_recorded_chord(app, input);
    hold_while_focus_moves(input);
    if (input.hold_behind_later()) return;
    if (std::exchange(app.drag_out_ended, false)) append_drag_out_end(input);
    hold_pointer_steps(input, toolkit_windows_settling());
    // While the live view has the keyboard its keys are the C64's.
    if (live_window_keyboard_input(app, input, keys.window_focused)) {
        app.shortcut_commands.clear();
        return;
    }
    RawInputFacts facts;
    facts.now = window.now();
    facts.ctrl_v_held = keys.ctrl_v_held;
    facts.path_field_focused = app.path_field_focused;
    facts.dialog_open = dialog_open(app.dialog);
    PasteHoldResult hold = paste_hold_step(input, app.paste_hold, facts);
    app.paste_hold = hold.hold;
    if (hold.repaint_soon) window.repaint_after(0.016);

    app.shortcut_commands.clear();
    // The quick filter keeps the regex switch while it has the keyboard, on
    // whatever chord the user gave it.
    if (auto* filter = std::get_if<FilterDialog>(&app.dialog); filter && consume_shortcut(input, "toggle_regex")) {
        filter->flip_regex = !filter->flip_regex;
    }
    if (menu_keyboard_step(app.menu_keys, input, dialog_open(app.dialog) || app.path_field_focused)) return;
    // The properties view's keys (Escape, Tab among its boxes) are its own.
    if (dialog_open(app.dialog) || properties_view_focused(app)) return;
    DispatchContext ctx;
    ctx.path_field_focused = app.path_field_focused;
    ctx.pane_areas = app.pane_rects;
    fill_keyboard_context(app, ctx);
    hold_back_after_first_command(input, ctx);
    DispatchResult r = dispatch_shortcuts(input, ctx);
    app.shortcut_commands = std::move(r.commands);
    if (r.pane_under_pointer && *r.pane_under_pointer <= 1) app.active_side = *r.pane_under_pointer;
}

void app_on_exit(App& app) {
    sync_session(app);
    // A change still held when the window closed (a slider being dragged).
    if (std::exchange(app.settings_save_waiting, false)) save_settings_or_toast(app);
    if (app.settings_saver) app.settings_saver->wait_idle();
    app.hand_over.reset();
    app.tray.reset();
    app.update_check.reset();
    ultimate_exit_shutdown(app);
}

namespace {

class AppClient final : public FrameClient {
public:
    explicit AppClient(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void raw_input(InputFrame& input, const RawKeyState& keys, WindowControl& window) override {
        app_raw_input(*app_, input, keys, window);
    }
    void update(WindowControl& window, const FrameInfo& frame) override { app_update(*app_, window, frame); }
    void on_exit() override { app_on_exit(*app_); }

private:
    std::unique_ptr<App> app_;
};

}  // namespace

std::unique_ptr<FrameClient> make_app_client(std::unique_ptr<App> app) {
    return std::make_unique<AppClient>(std::move(app));
}

}  // namespace varnwick
