/*
 * Turns a pane's column layout into the list of columns to draw, edits it, and supplies the texts
 * and sizes of the columns dialog. A layout holds an order list of column numbers and visibility
 * flags indexed by those same numbers, not by position, so moving a column leaves its flag alone.
 * The gap that column_drop_position finds has the form move_column takes as its target.
 */
#include "domain/columns.hpp"

#include <algorithm>
#include <array>


namespace varnwick {
namespace {

std::size_t index_of(ColumnKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

TextKey column_title(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Name:
            return text_key("Name");
        case ColumnKind::Modified:
            return text_key("Modified");
        case ColumnKind::Size:
            return text_key("Size");
        case ColumnKind::Type:
            return text_key("Type");
        case ColumnKind::Created:
            return text_key("Created");
        case ColumnKind::Accessed:
            return text_keyc("columns", "Accessed");
        case ColumnKind::Extension:
            return text_key("Extension");
        case ColumnKind::Attributes:
            return text_key("Attributes");
    }
    // Reached only by a value outside the enumerators, such as one cast from a bad number.
    return {};
}

Message column_sample_line(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Name:
            return msg("Always visible");
        case ColumnKind::Size:
            return msg("2.4 MB");
        case ColumnKind::Type:
            return Message::outside("PDF");
        case ColumnKind::Extension:
            return Message::outside("pdf");
        case ColumnKind::Attributes:
            return Message::outside("A");
        case ColumnKind::Modified:
        case ColumnKind::Created:
        case ColumnKind::Accessed:
            return Message::outside("19.11.2026  14:20");
    }
    return {};
}

bool column_is_date(ColumnKind kind) {
    return kind == ColumnKind::Modified || kind == ColumnKind::Created || kind == ColumnKind::Accessed;
}

ColumnLayout default_column_layout() { return ColumnLayout{}; }

std::vector<ColumnKind> shown_columns(const ColumnLayout& layout) {
    std::vector<ColumnKind> kinds;
    kinds.reserve(column_count);
    for (const std::size_t k : layout.order) {
        // A number past the last column is skipped before it can index `visible`, and 0 (Name)
        // passes whatever its flag says. An order that begins 0, 2, 1 with only flag 2 cleared
        // gives a list that begins Name, Modified.
        if (k < column_count && (k == 0 || layout.visible[k])) kinds.push_back(static_cast<ColumnKind>(k));
    }
    return kinds;
}

// Counts flags without looking at `order`, so it agrees with shown_columns as long as Name's flag
// is set and `order` lists each column once.
std::size_t shown_column_count(const ColumnLayout& layout) {
    return static_cast<std::size_t>(std::count(layout.visible.begin(), layout.visible.end(), true));
}

bool toggle_column_visible(ColumnLayout& layout, ColumnKind kind) {
    if (kind == ColumnKind::Name || index_of(kind) >= column_count) return false;
    layout.visible[index_of(kind)] = !layout.visible[index_of(kind)];
    return true;
}

std::size_t column_drop_position(std::span<const float> row_centres, float pointer_y) {
    for (std::size_t i = 0; i < row_centres.size(); ++i) {
        // The comparison is strict and expects centres that rise from top to bottom. With centres
        // 10, 30 and 50, a pointer at 30 gives 2 and one at 60 gives 3, the end.
        if (row_centres[i] > pointer_y) return i;
    }
    return row_centres.size();
}

void move_column(ColumnLayout& layout, std::size_t from, std::size_t to) {
    if (from >= column_count || to > column_count) return;
    // `to` counts gaps while the moved entry is still in place; taking it out shifts the later
    // gaps down by one. From 1 to 4 becomes 3, and from 1 to 2 becomes 1, where neither branch
    // runs.
    if (from < to) --to;
    auto first = layout.order.begin();
    if (to > from) {
        // Rotating by one step keeps the order of the entries in between: 0 1 2 3 with `from` 1
        // and the lowered `to` 3 becomes 0 2 3 1.
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(to) + 1);
    } else if (to < from) {
        // The same step the other way: 0 1 2 3 with `from` 3 and `to` 1 becomes 0 3 1 2.
        std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
    }
}

ColumnsAnswer columns_dialog_answer(ColumnsAnswer buttons, bool close_requested, bool enter, bool dragging) {
    if (close_requested) return ColumnsAnswer::Cancel;
    if (enter && !dragging) return ColumnsAnswer::Apply;
    return buttons;
}

void reset_columns_edit(ColumnsEditState& state) {
    // The pane side and `reopen_settings` keep their values, so the dialog goes on editing the
    // same pane.
    state.layout = default_column_layout();
    state.dragged_row.reset();
}

Message column_preview_text(ColumnKind kind, std::size_t row) {
    static constexpr std::array<std::string_view, column_preview_rows> kNames{"Documents", "Report.pdf", "Photo.jpg"};
    static constexpr std::array<std::string_view, column_preview_rows> kDates{
        "18.11.2026  09:41", "19.11.2026  14:20", "20.11.2026  12:08"};
    static constexpr std::string_view kDash = "\xE2\x80\x94";
    const auto as_is = [](std::string_view text) { return Message::outside(std::string(text)); };
    // Must come before the switch, because the tables hold exactly column_preview_rows entries.
    if (row >= column_preview_rows) return {};
    switch (kind) {
        case ColumnKind::Name:
            return as_is(kNames[row]);
        case ColumnKind::Modified:
        case ColumnKind::Created:
        case ColumnKind::Accessed:
            return as_is(kDates[row]);
        case ColumnKind::Size:
            if (row == 0) return as_is(kDash);
            return row == 1 ? msg("2.4 MB") : msg("840 KB");
        case ColumnKind::Type:
            if (row == 0) return msg("Folder");
            return as_is(row == 1 ? "PDF" : "JPEG");
        case ColumnKind::Extension:
            if (row == 0) return as_is(kDash);
            return as_is(row == 1 ? "pdf" : "jpg");
        case ColumnKind::Attributes:
            return as_is(row == 0 ? "D" : "A");
    }
    return {};
}

float column_preview_width(ColumnKind kind) { return kind == ColumnKind::Name ? 140.0f : 118.0f; }

float column_preview_table_width(const ColumnLayout& layout) {
    float w = 0.0f;
    for (const ColumnKind k : shown_columns(layout)) w += column_preview_width(k);
    return w;
}

// The 820 cap takes over from a screen width of 884; a width of 800 gives 736.
float columns_dialog_width(float screen_width) { return std::min(screen_width - 64.0f, 820.0f); }

// A height of 600 gives 390; below 470 the result stays at 260, and above 730 at 520.
float columns_dialog_middle_height(float screen_height) { return std::clamp(screen_height - 210.0f, 260.0f, 520.0f); }

float columns_list_height_limit(float available_height) { return std::max(available_height - 90.0f, 100.0f); }

}  // namespace varnwick
