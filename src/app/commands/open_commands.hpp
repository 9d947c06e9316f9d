#pragma once
// What happens when the user opens something: the entry under the cursor is
// entered (folders, archives, D64 images) or opened with its program; a file is
// viewed; an item that is not a plain local file is copied to a temporary
// folder first and opened when the copy has finished.
#include <optional>
#include <string>

namespace varnwick {

struct App;
struct Panel;
struct PendingOpen;

// Where Enter on an entry navigates: its folder, a local D64 image, the
// "d64+" location of an image on an FTP server, or an archive browsed as a
// folder. Nothing means the entry is a file to open.
struct FileEntry;
std::optional<std::string> entry_navigation_target(const FileEntry& entry);

// Enter on the cursor entry of the tab.
// `now` is the window's input clock, for the "Opening…" mark of the row.
void activate_cursor_entry(App& app, Panel& tab, double now);

// Opens one file with its program, copying it first when it is not local.
void open_file(App& app, const std::string& path, const std::string& display_name, double now);

// The copy-first road: queues a copy into a fresh temporary folder and
// remembers to open the copy once the job has finished.
void open_after_copy(App& app, const std::string& path, const std::string& display_name,
                     std::optional<std::string> editor_command);

// Opens the local copy of a finished copy-for-opening (`origin` is where it
// came from); a failure is an error notification.
void open_finished_copy(App& app, const PendingOpen& open, const std::string& origin);

// View (F3) on a file: video, sound and pictures the viewer cannot decode
// open with their program; everything else goes to the viewer.
void view_file(App& app, const std::string& path, double now);
// Opens the viewer on one file; its content loads on a worker.
void open_viewer(App& app, const std::string& path);

}  // namespace varnwick
