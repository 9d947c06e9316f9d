#pragma once
// The built-in editor: one UTF-8 text of at most 4 MiB edited in memory and
// written back through a safe replacement (temporary file beside it, flushed,
// renamed over it; on a server a temporary upload renamed over the file), so
// that a failed save leaves the old file as it was.
// Every character edits and saves back exactly (emoji, NUL and other
// controls too, through the text bridge); only a text with more different
// rare characters than the bridge can hold opens read-only and is never
// written back.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/editor/undo_groups.hpp"
#include "app/toolkit_text.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct DialogKeys;
enum class DialogEnding;
struct App;

struct EditorDialog {
    std::string path;
    std::string text;
    std::string saved_text;
    bool unsaved_prompt = false;
    bool in_archive = false;
    // The text takes the keys as the editor opens.
    bool focus_request = true;
    // Each opening is a new text field to the toolkit, so the cursor starts
    // at the top instead of where the last file left it.
    std::uint32_t opening = 0;
    // Why the text cannot be edited, when it cannot.
    std::optional<std::string> read_only_reason;
    // The field's toolkit form of `text`, and how typing is grouped for undo.
    TextEditCache field;
    EditorUndoGroups undo_groups;
};

struct EditorRefusal {
    std::string title;
    std::string text;
};

inline constexpr std::uint64_t kEditorLimit = 4'194'304;

// Reads the file and gives the editor, or the message to show instead.
std::variant<EditorDialog, EditorRefusal> editor_open_file(const std::string& path);

// Writes the text back where it was read from; the old file stays whole when
// this fails. The one save path of the editor: local files, files on servers,
// and (refused until archives can be written) archive members.
Status editor_write(const std::string& path, const std::string& text);

// The line under the title: the modified notice, why the text cannot be
// edited, or the location as the program shows it (servers by address).
std::string editor_subtitle(const EditorDialog& editor, bool modified);

// One frame of the editor; saving and closing as its buttons and keys ask.
DialogEnding editor_dialog_frame(App& app, EditorDialog& editor, const DialogKeys& keys, float available_width,
                                 float available_height);

}  // namespace varnwick
