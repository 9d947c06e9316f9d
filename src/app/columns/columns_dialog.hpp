#pragma once
// The "Configure columns" dialog of one pane: its row editor and preview on
// a working copy of the pane's column set; Apply stores the copy in the
// settings and saves them, Cancel drops it.
#include "domain/columns.hpp"

namespace varnwick {

struct App;
struct ColumnsDialog;
struct DialogKeys;
enum class DialogEnding;

// Puts a fresh dialog for pane `side` into the dialog slot: the pane's
// current set, no drag; `from_settings` brings the settings window back
// when the dialog ends.
void open_columns_dialog(App& app, unsigned side, bool from_settings);

// One frame of the dialog on a screen area of `width` × `height`.
DialogEnding columns_dialog_frame(App& app, ColumnsDialog& dialog, const DialogKeys& keys, float width, float height);

}  // namespace varnwick
