#pragma once
// Members of writable archives opened in other programs: the watches the App
// keeps, the question "Save changes back to the archive?" when a watched copy
// changed, and the queued save.
#include <optional>
#include <string>

namespace varnwick {

struct App;
struct DialogKeys;
struct FinishedJob;
enum class DialogEnding;

struct SaveArchiveEditDialog {
    std::string copy_path;
    std::string member_path;
    std::string copy_sha256;
    std::string member_sha256;
};

// Starts watching a copy of a member of a writable archive (opened with
// `editor_command`, else its default program).
void archive_edit_watch_start(App& app, const std::string& member, const std::string& copy,
                              const std::optional<std::string>& editor_command);

// Every frame: takes the watches' messages and, with no dialog open, asks
// about the first watch not being saved whose copy changed.
void archive_edits_poll(App& app);

// A finished SaveArchiveMember job: its watch is no longer busy and, on
// success, knows the saved content as the member's.
void archive_edit_save_finished(App& app, const FinishedJob& done);

DialogEnding save_archive_edit_frame(App& app, SaveArchiveEditDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
