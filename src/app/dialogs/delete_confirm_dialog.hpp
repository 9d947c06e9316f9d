#pragma once
// The confirmation asked before anything is deleted. Its mode is fixed when it
// opens: to the Trash, permanently, or members out of an archive. Confirming
// queues one operation; the deleting itself is the job's.
#include <optional>
#include <string>
#include <vector>

#include "core/job.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
enum class DialogEnding;

struct DeleteDialog {
    std::vector<std::string> targets;
    // The archive file when the targets are members of an editable archive.
    std::optional<std::string> archive;
    // Permanent instead of the Trash; always set with an archive.
    bool permanent = false;
};

enum class DeleteMode { Trash, Permanent, Archive };
DeleteMode delete_mode(const DeleteDialog& dialog);

// The texts of one mode in the interface language.
struct DeleteTexts {
    std::string title;
    std::string subtitle;
    std::string note;
    std::string action;  // the red button
};
DeleteTexts delete_texts(const DeleteDialog& dialog);

// The bullet lines: the first six names, then "…and {} more" when needed.
struct DeleteListing {
    std::vector<std::string> names;
    std::optional<std::string> more;
};
DeleteListing delete_listing(const std::vector<std::string>& targets);

// The operation a confirmation queues.
JobKind delete_confirm_job(const DeleteDialog& dialog);

// One frame of the dialog: Escape or Cancel wins over Enter or the action;
// a confirmation forgets the last undoable action and queues the job.
DialogEnding delete_confirm_frame(App& app, const DeleteDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
