#pragma once
// The application object: one per process, created when the main window
// opens and dropped when it closes. It holds everything the interface keeps
// between frames; the frame loop drives it through `app_update`.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_inbox.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/main_window.hpp"
#include "app/notifications.hpp"
#include "core/repaint.hpp"
#include "domain/language.hpp"
#include "infra/drive_watcher.hpp"
#include "platform/single_instance.hpp"

namespace varnwick {

// The title last sent to the window, with what it was made from.
struct SentTitle {
    std::string location;
    Language language = Language::English;
};

struct App {
    unsigned active_side = 0;

    Toast toast;
    // Opening a dialog is assigning to this slot; it starts empty (None).
    DialogState dialog = std::monostate{};
    DialogParking dialog_parking;

    DriveWatcherHandle drive_watcher;
    std::vector<std::string> drive_roots;

    std::shared_ptr<TrayInbox> inbox = std::make_shared<TrayInbox>();
    RepaintNotifier repaint;
    // Set when this process holds the instance lock: the hand-over listener
    // starts there on the first frame.
    std::optional<std::string> instance_folder;
    std::unique_ptr<HandOverListener> hand_over;
    bool hooks_installed = false;

    // The folder the window shows. Until panes hold tabs this is the only
    // location the shell knows.
    std::string active_location;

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
    bool tray_icon_present = false;

    // Raw input bookkeeping.
    std::optional<double> paste_hold;
    bool drag_out_ended = false;
};

// What the start-up hands to the application object.
struct AppInit {
    std::optional<std::string> start_folder;
    RepaintNotifier repaint;
    std::shared_ptr<TrayInbox> inbox;
    std::optional<std::string> instance_folder;
    // Where the drive watcher looks; the defaults watch the mount table.
    DriveWatchSources drive_sources = default_drive_watch_sources();
};

std::unique_ptr<App> app_new(AppInit init);

// One frame; see app_frame.cpp for its order of work.
void app_update(App& app, WindowControl& window, const FrameInfo& frame);

// Runs once when the window closes for good.
void app_on_exit(App& app);

// The frame loop's adapter around an App.
std::unique_ptr<FrameClient> make_app_client(std::unique_ptr<App> app);

// "Varnwick — {}" for the active folder ("This PC" for the empty location).
std::string window_title_for(const std::string& location_text);

}  // namespace varnwick
