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

#include "app/app_inbox.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/dnd/desktop_drag.hpp"
#include "app/icons/file_icon_cache.hpp"
#include "app/input/shortcut_dispatch.hpp"
#include "app/main_window.hpp"
#include "app/menus/menu_keyboard.hpp"
#include "app/notifications.hpp"
#include "app/panes/pane_drops.hpp"
#include "app/quickview/quick_view.hpp"
#include "app/shell/shell_views.hpp"
#include "app/sidebar/drive_eject.hpp"
#include "app/sidebar/icon_grids.hpp"
#include "app/sidebar/sidebar_state.hpp"
#include "app/thumbnails/thumbnail_cache.hpp"
#include "core/panel.hpp"
#include "core/queue.hpp"
#include "core/repaint.hpp"
#include "app/ultimate/ultimate_readers.hpp"
#include "app/ultimate/ultimate_ui_state.hpp"
#include "domain/command.hpp"
#include "domain/language.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/settings.hpp"
#include "infra/archive/archive_edit_watch.hpp"
#include "infra/drive_watcher.hpp"
#include "infra/drives.hpp"
#include "infra/services/file_services.hpp"
#include "infra/settings_saver.hpp"
#include "infra/update/release_check_run.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray_icon.hpp"

namespace varnwick {

// The last action that Undo can take back.
struct UndoRecycled {
    std::vector<std::string> paths;
};
struct UndoRenamed {
    std::vector<std::pair<std::string, std::string>> pairs;  // (old path, new path)
};
struct UndoMoved {
    std::vector<UndoRecord> records;
};
using UndoAction = std::variant<UndoRecycled, UndoRenamed, UndoMoved, std::monostate>;

// A file copied to a local temporary target that opens once its copy job has
// finished.
struct PendingOpen {
    std::string target;
    std::optional<std::string> editor_command;
    bool from_editable_archive = false;  // watch the copy and offer its changes back
};

// The running check of which recycled paths left their folder.
struct RecycleCheck {
    Receiver<UndoRecycled> receiver;
    std::string message;
    bool is_error = false;
};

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

// One pane: its tabs (never empty) and which is current.
struct PaneState {
    std::vector<Panel> tabs;
    std::size_t current = 0;
    std::optional<std::size_t> revealed;  // the tab last scrolled into view by the tab strip
    float tab_scroll = 0;
};

// Drive information written by probe threads, read by the interface.
struct DriveInfoCache {
    std::mutex info_lock;
    std::map<std::string, DriveInfo> info;
    std::mutex probing_lock;
    std::set<std::string> probing;
};

struct LiveWindow;
struct UltimateExit;

struct App {
    Settings settings;
    // Writes the settings file off the interface thread.
    std::unique_ptr<SettingsSaver> settings_saver;
    // Index 0 left, 1 right.
    std::array<PaneState, 2> panes;
    unsigned active_side = 0;
    FileServices services;

    Toast toast;
    JobQueue jobs;
    // Starts queued jobs and checks new ones; the job runner's by default.
    std::unique_ptr<JobStarter> job_starter;
    JobValidator job_validator;
    UndoAction undo = std::monostate{};
    std::vector<PendingOpen> pending_opens;
    // Members of writable archives open in other programs, in start order.
    std::vector<ArchiveEditWatch> archive_edits;
    std::optional<RecycleCheck> recycle_check;
    // Commands waiting for the executor; the frame runs them in issue order.
    std::vector<Command> pending_commands;
    // Opening a dialog is assigning to this slot; it starts empty (None).
    DialogState dialog = std::monostate{};
    DialogParking dialog_parking;
    // Servers in use and the saved connections' keyring work.
    ServerBook servers;
    // Connected C64 Ultimate devices in connection order, their disk sets,
    // and the state kept while its action runs after its dialog closed.
    std::vector<UltimateEndpoint> ultimate_devices;
    std::vector<DiskSet> disk_sets;
    std::shared_ptr<UltimateUiState> ultimate_kept;
    // The one open live view of a device.
    std::shared_ptr<LiveWindow> live_window;
    // The pane device menu's joystick read while the menu shows it.
    std::shared_ptr<UltimateJoystickRead> ultimate_joystick_read;
    // The close held back until the device's work has ended (ultimate_exit.hpp).
    std::shared_ptr<UltimateExit> ultimate_exit;

    DriveWatcherHandle drive_watcher;
    std::vector<std::string> drive_roots;
    std::shared_ptr<DriveInfoCache> drive_info = std::make_shared<DriveInfoCache>();
    // When the sidebar last asked for a probe of a path (input-clock seconds).
    std::map<std::string, double> drive_probe_times;
    SidebarDrag sidebar_drag;
    // The desktop's file icons, made when the setting is first on.
    std::unique_ptr<FileIconCache> file_icons;
    // The thumbnail grid's pictures, made when a pane first draws a frame.
    std::unique_ptr<ThumbnailCache> thumbnails;
    // Favourites' own pictures, read once per source and size.
    FolderIconTextures folder_icons;
    // The favourite or drive whose popup menu a right click in the sidebar asked for.
    std::optional<SidebarClick> sidebar_menu;
    // Reads one drive's information; may block, so it runs on probe threads.
    std::function<DriveInfo(const std::string&)> query_drive;

    // Where the commands ask about archives, images and server connections;
    // empty until the modules that know are present. `place_of` is the one
    // classification of a location (never touching the disk on this thread);
    // `container_of` answers from it.
    std::function<ClassifiedPlace(const std::string&)> place_of;
    std::function<std::optional<ContainerFacts>(const std::string&)> container_of;
    std::function<bool(const RemoteServer&)> server_connected;

    std::shared_ptr<TrayInbox> inbox = std::make_shared<TrayInbox>();
    RepaintNotifier repaint;
    // Set when this process holds the instance lock: the hand-over listener
    // starts there on the first frame.
    std::optional<std::string> instance_folder;
    std::unique_ptr<HandOverListener> hand_over;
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
    // Quick view replaces the pane on `quick_view_side` while on.
    std::unique_ptr<QuickViewState> quick_view;
    unsigned quick_view_side = 1;
    bool tray_icon_present = false;
    // The desktop's tray is used (the program's own run; tests opt in).
    bool desktop_tray = false;
    std::unique_ptr<platform::TrayIcon> tray;
    bool tray_unavailable = false;  // no session bus in this run
    Language tray_language = Language::English;
    // The About window's logo picture, made on its first opening.
    ImTextureID logo_texture = nullptr;
    bool logo_texture_made = false;
    // The update check while it runs.
    std::unique_ptr<ReleaseCheckRun> update_check;
    // Opens a web address in the desktop's browser (the release page, the
    // links of About and the changelog).
    std::function<Status(const std::string&)> open_link;

    // Raw input bookkeeping.
    std::optional<double> paste_hold;
    bool drag_out_ended = false;
    // Commands of the shortcuts pressed in this frame, run by the frame's
    // keyboard step; the focus state of the panes' path fields.
    std::vector<Command> shortcut_commands;
    bool path_field_focused = false;
    // The side whose path field had the keyboard focus in this frame.
    std::optional<unsigned> path_field_side;
    // The panes' screen rectangles of the previous frame.
    std::array<std::optional<PaneArea>, 2> pane_rects;
    // What the panes reported this frame for the drag-and-drop handling.
    std::array<std::optional<PaneDropReport>, 2> pane_drops;
    std::optional<DragOutRequest> drag_out;
    // The keyboard's way into the menu bar.
    MenuKeyboard menu_keys;
    // Items dragged from a pane, from the drag's start until it is dropped or cancelled.
    std::optional<DragOutRequest> internal_drag;
    // The window system's side of dragging: files from and to other programs.
    DesktopDrag desktop_drag;
    // Ejects running or finished since the last frame.
    std::shared_ptr<DriveEjectResults> drive_ejects;
    // The chord the raw input step took for the shortcut being recorded.
    std::optional<KeyChord> recorded_chord;
    // The settings changed while a control was still held (a slider dragged,
    // a field typed in): saved when the change ends, or at exit.
    bool settings_save_waiting = false;
    // Another font was chosen: the atlas is rebuilt between frames.
    bool font_reload_waiting = false;
    // The desktop menu, the "New" menu and the properties view.
    ShellViews shell_views;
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
