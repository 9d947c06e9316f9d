#pragma once
// The multi-rename dialog: masks, find and replace, case and counter, and
// the Before/After list of the live preview; renaming runs the batch rename
// of the file operations at once, all or nothing, and leaves one undo step.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/rename_dialog_state.hpp"

namespace varnwick {

struct App;
struct CommandScope;
struct DialogKeys;
enum class DialogEnding;

// Opens the dialog for the marked entries of the active tab (or the entry
// under the cursor); says what to do when there is none.
void open_multi_rename(App& app, const CommandScope& scope);

// One frame of the dialog (the state in the slot).
DialogEnding multi_rename_frame(App& app, RenameDialog& dialog, const DialogKeys& keys, float screen_width,
                                float screen_height);

// What the dialog's owner asks of one drawn frame.
struct RenameRequests {
    bool reset = false;
    bool rename = false;
    bool cancel = false;
};

// Draws the dialog's content; edits the dialog's fields, never renames.
void rename_dialog_show(RenameDialog& dialog, float width, float list_height, std::string_view name_field_id,
                        const std::vector<std::string>& recent_masks, const RenameCounts& counts, bool can_rename,
                        RenameRequests& requests);

// Inserts a mask element at the caret of the name-mask field (the end when
// it never had one) and puts the caret after it.
void rename_insert_token(std::string_view name_field_id, std::string& name_mask, std::string_view token);

// The mask elements the chips insert, in order: (token, title, description).
struct RenameElement {
    std::string_view token;
    std::string_view title;
    std::string_view description;
};
std::vector<RenameElement> rename_element_table();

}  // namespace varnwick
