#pragma once
// Checking the answer of the name dialog against the rules of its purpose and
// carrying it out at once: queueing an operation, renaming or creating an
// item, or changing the selection. A refusal from the checks or a failure of
// the action comes back as one text for the dialog to show.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/dialogs/name_input_dialog.hpp"
#include "core/job.hpp"

namespace varnwick {

struct App;

// What an accepted answer does.
struct NameRefused {
    std::string text;
};
struct NameNothingToDo {};
struct NameSelectByMask {
    std::string mask;
    bool select = true;
};
struct NameQueue {
    JobKind job;
};
struct NameRenameLocal {
    std::string from;
    std::string to;
    std::string typed;  // the new name as typed (trimmed), for texts and the cursor
};
struct NameCreateFolders {
    std::string path;
    std::string focus;  // the top folder that is new, where the cursor goes
};
struct NameCreateFile {
    std::string path;
    std::string focus;
};
using NamePlan = std::variant<NameRefused, NameNothingToDo, NameSelectByMask, NameQueue, NameRenameLocal,
                              NameCreateFolders, NameCreateFile>;

// The checks of one answer in the folder the active tab shows; the existence
// tests read the local file system.
NamePlan plan_name_answer(const InputPurpose& purpose, std::string_view text, const std::string& current_folder);

// Renames an item without ever replacing another one. A name that differs only
// in letter case from the old one is renamed through a temporary name where
// the file system treats both names as one.
std::optional<std::string> rename_without_replacing(const std::string& from, const std::string& to,
                                                    const std::string& typed);

// Checks and carries out the answer; a text when it was refused or failed.
std::optional<std::string> dialog_validate_name(App& app, const InputPurpose& purpose, const std::string& text);

// "“{}” already exists" in the interface language.
std::string already_exists_text(std::string_view name);

}  // namespace varnwick
