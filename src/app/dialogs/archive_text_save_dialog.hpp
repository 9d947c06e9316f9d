#pragma once
// The built-in editor's save of a member of a writable archive: the archive
// is rewritten on a thread of its own while the "Saving to archive…" window
// stands in for the editor; it cannot be closed, nor the program quit, until
// the save is over. Then the editor comes back (or closes after "Save and
// close").
#include <memory>
#include <string>

namespace varnwick {

struct App;
struct DialogKeys;
struct EditorDialog;
enum class DialogEnding;

struct ArchiveTextSaveRun;

struct ArchiveTextSaveDialog {
    // Shared so that the dialog state stays copyable.
    std::shared_ptr<ArchiveTextSaveRun> run;
    std::string path;
    std::string text;
    std::string saved_text;
    bool close_after_save = false;
};

// Starts the save of the editor's text into its archive member.
ArchiveTextSaveDialog archive_text_save_start(App& app, const EditorDialog& editor, bool close_after_save);

// True while a save into an archive runs.
bool archive_text_save_running(const App& app);

DialogEnding archive_text_save_frame(App& app, ArchiveTextSaveDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
