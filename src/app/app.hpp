#pragma once
// The application object: one per process, created when the main window
// opens and dropped when it closes. It holds everything the interface keeps
// between frames; the frame loop drives it through `app_update`.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_desktop_state.hpp"
#include "app/app_devices_state.hpp"
#include "app/app_input_state.hpp"
#include "app/app_jobs_state.hpp"
#include "app/app_panes_state.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "app/notifications.hpp"
#include "core/repaint.hpp"
#include "domain/command.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/settings.hpp"
#include "infra/drives.hpp"
#include "infra/services/file_services.hpp"

namespace varnwick {

// What the command checks need to know of a folder inside an archive or image.
struct ContainerFacts {
    bool editable = false;   // a ZIP, 7z or tar.gz whose inner folder exists
    bool c64_image = false;  // a local D64 file or an image on a C64 Ultimate
};

// The title last sent to the window, with what it was made from.
struct SentTitle {
    std::string location;
    Language language = Language::English;
};

class SettingsSaver;
class ReleaseCheckRun;

// The application object holds its parts (panes, jobs, servers and devices,
// desktop ties, input bookkeeping) as bases: a function that needs only one
// part takes that part, and the application object passes for it.
struct App : AppPanes, AppJobs, AppDevices, AppDesktop, AppInput {
    App();
    ~App();

    Settings settings;
    // Writes the settings file off the interface thread.
    std::unique_ptr<SettingsSaver> settings_saver;

    Toast toast;
    // Commands waiting for the executor; the frame runs them in issue order.
    std::vector<Command> pending_commands;
    // Opening a dialog is assigning to this slot; it starts empty (None).
    DialogState dialog = std::monostate{};
    DialogParking dialog_parking;

    // Where the commands ask about archives, images and server connections;
    // empty until the modules that know are present. `place_of` is the one
    // classification of a location (never touching the disk on this thread);
    // `container_of` answers from it.
    std::function<ClassifiedPlace(const std::string&)> place_of;
    std::function<std::optional<ContainerFacts>(const std::string&)> container_of;
    std::function<bool(const RemoteServer&)> server_connected;

    RepaintNotifier repaint;
    bool hooks_installed = false;

    std::optional<SentTitle> last_title;
    // Set by the tray's exit and the Quit command before they ask the window
    // to close: that close is never turned into hiding.
    bool close_requested = false;
    // The close is confirmed: no longer refused for unfinished operations.
    bool exit_confirmed = false;
    // The exit confirmation was answered "Abort and exit": close once no
    // operation is left.
    bool exit_after_jobs = false;
    bool queue_panel_open = false;
    // The About window's logo picture, made on its first opening.
    ImTextureID logo_texture = nullptr;
    bool logo_texture_made = false;
    // The update check while it runs.
    std::unique_ptr<ReleaseCheckRun> update_check;
    // The settings changed while a control was still held (a slider dragged,
    // a field typed in): saved when the change ends, or at exit.
    bool settings_save_waiting = false;
    // Another font was chosen: the atlas is rebuilt between frames.
    bool font_reload_waiting = false;
};

// What the start-up hands to the application object.
struct AppInit {
    std::optional<std::string> start_folder;
    RepaintNotifier repaint;
    std::shared_ptr<TrayInbox> inbox;
    std::optional<std::string> instance_folder;
    // The settings to start with; read from the settings file when absent.
    std::optional<Settings> settings;
    // The panels' services; the local file system's by default.
    std::optional<FileServices> services;
    // Reads one drive's information; drives_query_info by default.
    std::function<DriveInfo(const std::string&)> query_drive;
    // Where the drive watcher looks; the defaults watch the mount table.
    DriveWatchSources drive_sources = default_drive_watch_sources();
    // Bake the fonts and apply the theme (headless tests leave the defaults).
    bool apply_theme = true;
    // Offer the tray icon on the session bus.
    bool desktop_tray = false;
};

std::unique_ptr<App> app_new(AppInit init);

// One frame; see app_frame.cpp for its order of work.
void app_update(App& app, WindowControl& window, const FrameInfo& frame);

// The raw input hook, before the toolkit sees the frame's input: the paste
// hold, the end of a drag out, and the keyboard shortcuts (no dialog open).
void app_raw_input(App& app, InputFrame& input, const RawKeyState& keys, WindowControl& window);

// Runs once when the window closes for good.
void app_on_exit(App& app);

// The frame loop's adapter around an App.
std::unique_ptr<FrameClient> make_app_client(std::unique_ptr<App> app);

// Writes the settings file (in the background where the saver runs); a
// failure becomes the error notification "Failed to save settings: {}".
void save_settings_or_toast(App& app);
// Takes the outcome of finished background saves: merged connections and
// the failure notification.
void take_settings_saves(App& app);

// Installs the theme and fonts of the settings (between frames only).
void apply_settings_theme(const Settings& settings);

// "Varnwick — {}" for the active folder ("This PC" for the empty location).
std::string window_title_for(const std::string& location_text);

}  // namespace varnwick
