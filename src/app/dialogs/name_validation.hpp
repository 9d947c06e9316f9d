#pragma once
// Checking the answer of the name dialog against the rules of its purpose and
// carrying it out: queueing an operation, renaming or creating an item (on a
// worker when it is on a server), or changing the selection. A refusal from the checks or a failure of
// the action comes back as one text for the dialog to show.
#include <memory>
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
// A rename, new folder or new file on a server, device or SMB share: carried
// out by the transfer layer on a worker, so that the window never waits for
// the server.
struct NameOnServer {
    enum class Action { Rename, NewFolder, NewFile };
    Action action = Action::NewFile;
    std::string path;    // the new item, or the item a rename renames
    std::string target;  // the new path of a rename
    std::string typed;   // the text as typed (trimmed), for "already exists"
    std::string focus;   // the name the cursor goes to afterwards
};
using NamePlan = std::variant<NameRefused, NameNothingToDo, NameSelectByMask, NameQueue, NameRenameLocal,
                              NameCreateFolders, NameCreateFile, NameOnServer>;

// The checks of one answer in the folder the active tab shows; the existence
// tests read the local file system.
NamePlan plan_name_answer(const InputPurpose& purpose, std::string_view text, const std::string& current_folder);

// Renames an item without ever replacing another one. A name that differs only
// in letter case from the old one is renamed through a temporary name where
// the file system treats both names as one.
std::optional<std::string> rename_without_replacing(const std::string& from, const std::string& to,
                                                    const std::string& typed);

// Checks and carries out a server action (on the caller's thread, which
// waits for the server): nothing when done, else the text to show.
std::optional<std::string> name_on_server_run(const NameOnServer& action);

// A server action under way on its worker.
struct NameWork;

// What became of a submitted answer: refused or failed (a text), done, or
// handed to a worker whose word comes later.
struct NameAnswer {
    std::optional<std::string> refusal;
    std::shared_ptr<NameWork> work;
};

// Checks the answer and carries it out, or starts the worker that does.
NameAnswer dialog_validate_name(App& app, const InputPurpose& purpose, const std::string& text);

// The worker's word, without waiting. Done: the tabs are reloaded and the
// cursor is on the new name. Refused: `refusal` holds the text to show.
enum class NameWorkState { Working, Done, Refused };
NameWorkState name_work_poll(App& app, NameWork& work, std::string& refusal);

// "“{}” already exists" in the interface language.
std::string already_exists_text(std::string_view name);

}  // namespace varnwick
