#pragma once
// The application object's ties to the desktop: the drives and the sidebar,
// the file icons and thumbnails, the tray, the hand-over from a second start,
// dragging files to and from other programs, and the shell's menus.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_inbox.hpp"
#include "app/dnd/desktop_drag.hpp"
#include "app/language.hpp"
#include "app/shell/shell_views.hpp"
#include "app/sidebar/folder_icon_textures.hpp"
#include "app/sidebar/sidebar_state.hpp"
#include "domain/result.hpp"
#include "infra/drive_watcher.hpp"

namespace varnwick {

struct DriveInfo;
struct DriveInfoCache;
struct DriveEjectResults;
class FileIconCache;
class ThumbnailCache;
class HandOverListener;
namespace platform {
class TrayIcon;
}

struct AppDesktop {
    AppDesktop();
    ~AppDesktop();
    AppDesktop(const AppDesktop&) = delete;
    AppDesktop& operator=(const AppDesktop&) = delete;

    DriveWatcherHandle drive_watcher;
    std::vector<std::string> drive_roots;
    // Written by the probe threads; never null.
    std::shared_ptr<DriveInfoCache> drive_info;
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
    // Ejects running or finished since the last frame.
    std::shared_ptr<DriveEjectResults> drive_ejects;

    std::shared_ptr<TrayInbox> inbox = std::make_shared<TrayInbox>();
    // Set when this process holds the instance lock: the hand-over listener
    // starts there on the first frame.
    std::optional<std::string> instance_folder;
    std::unique_ptr<HandOverListener> hand_over;

    bool tray_icon_present = false;
    // The desktop's tray is used (the program's own run; tests opt in).
    bool desktop_tray = false;
    std::unique_ptr<platform::TrayIcon> tray;
    bool tray_unavailable = false;  // no session bus in this run
    Language tray_language = Language::English;

    // The window system's side of dragging: files from and to other programs.
    DesktopDrag desktop_drag;
    // The desktop menu, the "New" menu and the properties view.
    ShellViews shell_views;
    // Opens a web address in the desktop's browser (the release page, the
    // links of About and the changelog).
    std::function<Status(const std::string&)> open_link;
};

}  // namespace varnwick
