#pragma once
// The single modal dialog slot. At most one dialog is open; opening one is
// assigning a variant to the App's `dialog` field (the previous one is
// dropped). Once per frame the dispatcher takes the value out, leaving None,
// shows it, and puts it back only when it stays open and nobody opened another
// dialog meanwhile.
//
// Dialogs are told apart by their type (`dialog_is<T>`), never by their place
// in the variant; the dispatcher visits the variant, so every kind of dialog
// must have its handler there.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "app/sidebar/place_edit_state.hpp"

#include "app/connect/connect_form.hpp"
#include "app/dialogs/archive_text_save_dialog.hpp"
#include "app/dialogs/checksum_dialog.hpp"
#include "app/dialogs/delete_confirm_dialog.hpp"
#include "app/dialogs/name_input_dialog.hpp"
#include "app/dialogs/save_archive_edit_dialog.hpp"
#include "app/dialogs/transfer_dialog.hpp"
#include "app/dialogs/unzip_dialog.hpp"
#include "app/editor/editor_dialog.hpp"
#include "domain/columns.hpp"

namespace varnwick {

struct HelpDialog {};
struct AboutDialog {};
struct ChangelogDialog {};
struct FilterDialog {
    bool focus_request = true;
    // The regex switch's chord ("toggle_regex") was pressed since the last frame.
    bool flip_regex = false;
};
class PickerWindow;
struct SettingsDialog {
    std::string search;
    std::string duplicate_folder_name;
    int section = 0;
    // The file picker of Export… or Import… while it is open; shared so that
    // the state stays copyable.
    std::shared_ptr<PickerWindow> picker;
    bool picker_exports = false;
};
struct PlaceEditDialog {
    PlaceEditState state;
};
struct ColumnsDialog {
    ColumnsEditState state;
};
struct PreviewJob;
struct PreviewDialog {
    // Shared so that the dialog state stays copyable; the last holder's drop
    // cancels the load.
    std::shared_ptr<PreviewJob> job;
};
struct MessageDialog {
    std::string title;
    std::string text;
};
struct QuitDialog {};
struct FindState;
struct FindDialog {
    // Shared so that the dialog state stays copyable; kept while the dialog
    // is closed, with a finished search's results.
    std::shared_ptr<FindState> state;
};
struct DuplicatesWindow;
struct DuplicatesDialog {
    // The duplicates worker runs (a scan or a move); a scan can be cancelled.
    bool worker_running = false;
    // Shared so that the dialog state stays copyable.
    std::shared_ptr<DuplicatesWindow> state;
};
struct RenameDialog;
struct MultiRenameDialog {
    // Shared so that the dialog state stays copyable.
    std::shared_ptr<RenameDialog> state;
};
// The C64 Ultimate dialog to open again once the connection succeeded,
// with the file it was opened for.
struct UltimateDialogAfterConnect {
    std::optional<std::string> file;
};
struct ConnectDialog {
    ConnectForm form;
    std::optional<UltimateDialogAfterConnect> then_ultimate_dialog;
};
struct UltimateUiState;
class PickerWindow;
struct UltimateDialog {
    // The record still drives a Live screen window after the dialog closed.
    bool has_live_screen = false;
    bool control_task_running = false;
    // Shared so that the dialog state stays copyable.
    std::shared_ptr<UltimateUiState> state;
    // Freeze to CRT asks where the cartridge goes before anything is sent.
    std::shared_ptr<PickerWindow> freeze_picker;
};
struct BlankD64Run;
struct CreateBlankD64Dialog {
    bool worker_running = false;  // a creation runs: the window does not close
    std::string folder;
    // The tab that opened the dialog: its cursor goes to the new image.
    unsigned pane_side = 0;
    std::size_t tab_index = 0;
    std::string file_name = "New disk.d64";
    std::string disk_label = "NEW DISK";
    std::string disk_id = "01";
    std::optional<std::string> error;
    // Shared so the dialog state stays copyable; present while a creation runs.
    std::shared_ptr<BlankD64Run> run;
    bool focus_request = true;
};
struct ConvertDialog;
struct ConvertImagesDialog {
    // Shared so that the dialog state stays copyable; the last holder's drop
    // stops a running estimate.
    std::shared_ptr<ConvertDialog> state;
};

// The slot's value; std::monostate is the empty slot (no dialog open).
using DialogState =
    std::variant<std::monostate, MessageDialog, InputDialog, TransferDialog, DeleteDialog, UnzipDialog, ChecksumDialog,
                 SaveArchiveEditDialog, ArchiveTextSaveDialog, PreviewDialog, EditorDialog, FilterDialog, FindDialog,
                 DuplicatesDialog, MultiRenameDialog, ConvertImagesDialog, CreateBlankD64Dialog, ColumnsDialog,
                 PlaceEditDialog, SettingsDialog, ConnectDialog, UltimateDialog, HelpDialog, AboutDialog,
                 ChangelogDialog, QuitDialog>;

template <class Dialog>
bool dialog_is(const DialogState& d) {
    return std::holds_alternative<Dialog>(d);
}

inline bool dialog_open(const DialogState& d) { return !dialog_is<std::monostate>(d); }

// True when `Handlers` can be called with every alternative of `Variant`:
// a visitor that passes this check leaves no kind of dialog unhandled.
template <class Handlers, class Variant>
struct HandlesEveryAlternative;
template <class Handlers, class... Alternatives>
struct HandlesEveryAlternative<Handlers, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_invocable_v<Handlers&, Alternatives&> && ...)> {};
template <class Handlers>
inline constexpr bool handles_every_dialog = HandlesEveryAlternative<Handlers, DialogState>::value;

// The state a dialog leaves behind when it is not shown.
struct DialogParking {
    std::optional<FindDialog> parked_find;
    bool return_to_find = false;
    std::optional<UltimateDialog> ultimate_background;
};

// How one frame of a dialog ended.
enum class DialogEnding {
    Keep,      // stays open, unless another dialog was opened meanwhile
    Close,     // answered or dismissed
    Replaced,  // the dialog itself put its successor into the slot
};

// Finishes one dispatcher cycle: puts `shown` back into `slot` (Keep, when the
// slot is still empty), parks or drops it (Close, or Keep while another
// dialog took the slot), then returns to Find when that was asked for.
// Returns true when a repaint should be requested (an Ultimate record moved
// into the background).
bool finish_dialog_cycle(DialogState& slot, DialogState shown, DialogEnding ending, DialogParking& parking);

// The per-frame inputs the dispatcher computes before any dialog is drawn.
struct DialogKeys {
    bool close_request = false;  // Escape this frame, or the close button last frame
    bool close_clicked = false;  // the request came from the close button
    bool enter = false;
};

// Reads Escape and Enter of this frame (not consumed) and the close button's
// click recorded by the dialog frame in an earlier frame.
DialogKeys read_dialog_keys();

}  // namespace varnwick
