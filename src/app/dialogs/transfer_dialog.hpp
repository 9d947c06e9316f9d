#pragma once
// The step between a copy or move command and the queued operation: the user
// confirms or edits the destination and the overwrite choice. The same dialog
// extracts members out of archives and imports PRG and SEQ files into D64
// images.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "app/theme.hpp"
#include "core/job.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
enum class DialogEnding;

struct TransferDialog {
    std::vector<std::string> sources;
    std::string destination;
    // A D64 image the other pane shows, offered as the destination itself.
    std::optional<std::string> disk_image_target;
    bool is_move = false;
    bool overwrite = false;
    bool focus_request = true;
    // The field has not held the keyboard focus yet; until then it counts as
    // focused for Enter.
    bool focus_pending = true;
};

// What the dialog asks of the places around it.
struct TransferPlaces {
    std::string active_folder;  // the folder relative destinations start from
    std::string other_folder;   // the other pane's folder (empty: none)
    // The path inside the archive or disk image that holds the location
    // (empty for the container itself); nothing when no container holds it.
    std::function<std::optional<std::string>(const std::string&)> member_of_container;
    // A folder of an editable archive (ZIP, 7z, tar.gz) that exists.
    std::function<bool(const std::string&)> editable_archive_folder;
    // A D64 image that can take files; `accept_new` also counts one to be made.
    std::function<bool(const std::string&, bool accept_new)> is_disk_image_path;
};

// The destination names the offered image (trimmed, byte for byte).
bool transfer_disk_image_mode(const TransferDialog& dialog);

struct TransferLook {
    std::string title;
    std::string label;
    std::string overwrite_text;
    std::string action;
    IconKind icon = IconKind::Copy;
    bool green = false;  // move: the green tile and button, else the accent
};
TransferLook transfer_look(const TransferDialog& dialog, const TransferPlaces& places);

// The answer to a confirmation: the operation to queue or the refusal text.
using TransferAnswer = std::variant<JobKind, std::string>;
TransferAnswer transfer_answer(const TransferDialog& dialog, const TransferPlaces& places);

// The places as the App sees them now.
TransferPlaces transfer_places_of(App& app);

// One frame: Enter in the field or the primary button confirms (and wins over
// a close in the same frame); a refusal is an error notification and keeps
// the dialog open.
DialogEnding transfer_dialog_frame(App& app, TransferDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
