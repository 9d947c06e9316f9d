#pragma once
// What a click on a file row does to the cursor and the marks, decided apart
// from drawing so that it can be checked on its own.
#include <cstddef>

namespace varnwick {

struct RowClickEffect {
    enum class Marks { Keep, Toggle, AddRange } marks = Marks::Keep;
    std::size_t range_from = 0;  // AddRange: both ends included
    std::size_t range_to = 0;
    std::size_t cursor = 0;
};

// Ctrl+click toggles the row's mark; Shift+click marks every row between the
// old cursor and the row (nothing is unmarked); any other primary click and
// every secondary click only move the cursor.
RowClickEffect row_click_effect(bool primary, bool ctrl, bool shift, std::size_t row, std::size_t old_cursor);

}  // namespace varnwick
