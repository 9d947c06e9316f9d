#pragma once
// Pane targets, refresh and the App's accessors: which tab is current, which
// folder an operation starts from and goes to, how the tabs that show a
// changed folder are reloaded, and a few tests of paths.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/place.hpp"
#include "infra/drives.hpp"
#include "infra/file_backends.hpp"

namespace varnwick {

struct App;
struct AppPanes;
struct Panel;
struct PaneState;
struct DispatchContext;

// The current tab of the active pane.
const Panel& active_tab(const AppPanes& app);
Panel& active_tab_mut(AppPanes& app);
// The current tab of the other pane.
const Panel& other_tab(const AppPanes& app);
// A copy of the active tab's location (empty: This PC).
std::string active_folder(const AppPanes& app);

// The other pane's current folder; empty when it is This PC or an SMB
// server's share list.
std::string other_pane_path(const AppPanes& app);
// The other pane's folder when it is a real place, else the active tab's own.
std::string default_destination(const AppPanes& app);
// The active tab's folder and, in two-pane mode, a distinct local folder in
// the other pane (not a server, not inside an archive or disk image).
std::pair<std::string, std::optional<std::string>> source_and_target_folders(const App& app);

// Reloads the current tab of each shown pane and marks every other tab stale.
void refresh_all_tabs(App& app);
// Reloads (visible) or marks stale (hidden) every tab that shows one of the
// folders (trailing separators and case ignored), a path list, or This PC.
void refresh_tabs_showing(App& app, const std::vector<std::string>& folders);

// Puts the cursor on a visible row (clamped to the last; the largest value
// means the last row); remembered for the listing while one runs on an empty
// panel.
void set_cursor(Panel& panel, std::size_t row);

// Where a location splits at an archive or disk-image file, as the file
// services last found on the disk (never reads the disk itself).
std::optional<ArchivePath> container_split(const AppPanes& app, const std::string& location);
// The one classification of a location on the interface thread (never the disk).
ClassifiedPlace app_place_of(const App& app, const std::string& location);
// Whether the path names a D64 image PRG and SEQ files can be written into
// (with `accept_new`, also one that does not exist yet outside any archive).
bool is_disk_image_path(const AppPanes& app, const std::string& path, bool accept_new);
// "/" + the path inside an archive with every "\" turned into "/".
std::string archive_root_form(const std::string& inner_path);

// Shows a folder in the active pane: switches to a tab that shows it (not a
// path list), else opens a new tab right after the current one.
void open_or_focus_tab(App& app, const std::string& path);
// Shows a folder in the pane opposite `side`, switching two panes on first.
void open_in_other_pane(App& app, unsigned side, const std::string& path);

// Removes the marks of the active pane's current tab.
void clear_active_selection(AppPanes& app);
// The active tab's cursor step, page and view for the shortcut dispatcher.
void fill_keyboard_context(const AppPanes& app, DispatchContext& context);
// Whether a tab is drawn now: its pane's current tab, and the pane is shown.
bool tab_visible(const App& app, unsigned side, std::size_t index);

// Starts one probe of a drive or share path unless one runs for it already.
void probe_drive_info(App& app, const std::string& path);
void probe_all_drives(App& app);
// A copy of the cached information of a drive (paths compared as paths).
std::optional<DriveInfo> cached_drive_info(const App& app, const std::string& path);

}  // namespace varnwick
