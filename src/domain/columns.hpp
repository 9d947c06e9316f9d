#pragma once
// The column kinds of a file pane and the editing of a pane's column set:
// showing and hiding columns, moving one by a drop, going back to the default
// set, and the sample texts the columns dialog shows. A pane's set itself
// (`ColumnLayout`) lives in the settings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/message.hpp"
#include "domain/settings.hpp"
#include "domain/text_key.hpp"

namespace varnwick {

// The same values as the sort keys: a click on a column's header sorts by it.
enum class ColumnKind : std::uint8_t {
    Name = 0,
    Modified = 1,
    Size = 2,
    Type = 3,
    Created = 4,
    Accessed = 5,
    Extension = 6,
    Attributes = 7,
};

// The title of a column, worded by the interface.
TextKey column_title(ColumnKind kind);
// The second line of a column's row in the columns editor: what its cells
// look like ("Always visible" for Name).
Message column_sample_line(ColumnKind kind);
bool column_is_date(ColumnKind kind);

// Name, Modified, Size and Type shown; the others hidden; order 0–7.
ColumnLayout default_column_layout();

// The kinds in `order` whose column is shown, left to right (Name always).
std::vector<ColumnKind> shown_columns(const ColumnLayout& layout);
std::size_t shown_column_count(const ColumnLayout& layout);

// Shows or hides a column; Name cannot be hidden (gives false, no change).
bool toggle_column_visible(ColumnLayout& layout, ColumnKind kind);

// Where a dragged row goes: the first position whose row's vertical centre
// lies below the pointer, or the row count when there is none.
std::size_t column_drop_position(std::span<const float> row_centres, float pointer_y);

// Moves the kind at position `from` so that it lands in front of what is at
// position `to` now (`to` may be 8, the end). Dropping a row onto itself or
// just below itself changes nothing.
void move_column(ColumnLayout& layout, std::size_t from, std::size_t to);

// The working state of the columns dialog.
struct ColumnsEditState {
    std::optional<std::size_t> dragged_row;
    ColumnLayout layout;
    unsigned side = 0;  // 0 left pane, 1 right pane
    bool reopen_settings = false;
};

// The dialog's answer of one frame.
enum class ColumnsAnswer : std::uint8_t { Stay = 0, Apply = 1, Cancel = 2 };

// Closing (Escape or the close button) cancels, even during a drag; Enter
// applies unless a row is being dragged; otherwise the buttons decide.
ColumnsAnswer columns_dialog_answer(ColumnsAnswer buttons, bool close_requested, bool enter, bool dragging);

// "Reset": the default set and no drag; the pane is not touched.
void reset_columns_edit(ColumnsEditState& state);

// The sample list of the dialog's preview: three rows (a folder, a PDF, a
// picture).
inline constexpr std::size_t column_preview_rows = 3;
Message column_preview_text(ColumnKind kind, std::size_t row);
float column_preview_width(ColumnKind kind);
float column_preview_table_width(const ColumnLayout& layout);

// Sizes of the dialog for a screen area: min(W − 64, 820) wide, a middle
// area of H − 210 clamped to 260–520, and an order list that is never
// limited below 100.
float columns_dialog_width(float screen_width);
float columns_dialog_middle_height(float screen_height);
float columns_list_height_limit(float available_height);

}  // namespace varnwick
