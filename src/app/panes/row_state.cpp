/*
 * Gives typed access to small values in the per-widget memory and feeds live toolkit input to the
 * row click rule. Values are found by a text key, and column values also mix in the pane key so
 * that panes stay apart. The click record is shared by all rows: the frame-start step advances it
 * first, then the click test of each row reads and updates it.
 */
#include "app/panes/row_state.hpp"

#include "app/panes/pane_interact.hpp"
#include "app/widget_memory.hpp"
#include "domain/path_text.hpp"

#include <imgui.h>


namespace varnwick {
namespace {

// Folds the upper half of the key into the lower, as 0x0000000100000002 becomes 3. Plain
// truncation would give panes that differ only in the upper 32 bits the same entry.
ImGuiID pane_memory_key(std::string_view text, std::uint64_t pane_key) {
    return memory_id(text, static_cast<ImGuiID>(pane_key ^ (pane_key >> 32)));
}

}  // namespace

void open_feedback_set(OpenFeedback feedback) {
    widget_memory().set(memory_id("file-open-feedback"), std::move(feedback));
}

std::optional<OpenFeedback> open_feedback_get() {
    if (const auto* f = widget_memory().find<OpenFeedback>(memory_id("file-open-feedback"))) return *f;
    return std::nullopt;
}

void open_feedback_clear() { widget_memory().remove(memory_id("file-open-feedback")); }

// Returns a reference because the click rule and the frame-start step change the record in place.
RowClicks& row_clicks_record() { return widget_memory().get_or(memory_id("row-clicks"), RowClicks{}); }

bool row_double_click(const ClickDescription& click) { return row_double_click(row_clicks_record(), click); }

std::optional<unsigned> column_grip_hot(std::uint64_t pane_key) {
    if (const auto* v = widget_memory().find<unsigned>(pane_memory_key("col-grip-hot", pane_key))) return *v;
    return std::nullopt;
}

void column_grip_hot_set(std::optional<unsigned> index, std::uint64_t pane_key) {
    const ImGuiID id = pane_memory_key("col-grip-hot", pane_key);
    // Tests for presence, not value: grip 0 is a valid index and must be stored, while nullopt
    // removes the entry.
    if (index) {
        widget_memory().set(id, *index);
    } else {
        widget_memory().remove(id);
    }
}

// Null when the pane has no drag. The pointer leads to the stored entry, so do not use it after
// column_drag_clear.
ColumnDrag* column_drag_get(std::uint64_t pane_key) {
    return widget_memory().find<ColumnDrag>(pane_memory_key("column-drag", pane_key));
}

void column_drag_set(std::uint64_t pane_key, ColumnDrag drag) {
    widget_memory().set(pane_memory_key("column-drag", pane_key), drag);
}

void column_drag_clear(std::uint64_t pane_key) { widget_memory().remove(pane_memory_key("column-drag", pane_key)); }

int zip_here_get() {
    const bool* z = widget_memory().find<bool>(memory_id("zip-here"));
    if (z == nullptr) return 2;
    return *z ? 1 : 0;
}

void zip_here_set(std::string_view destination, std::string_view packed_folder) {
    widget_memory().set(memory_id("zip-here"), paths_equal(destination, packed_folder));
}

bool row_click_released(const AreaResponse& response, std::uint64_t row_key) {
    if (!response.primary_clicked()) return false;  // nothing is remembered
    const ImGuiIO& io = ImGui::GetIO();
    // Declared outside the branch because f.primary_releases is a span over it and is still read
    // by row_click_test at the end.
    PointerPos release;
    ClickFrame f;
    f.primary_clicked = response.primary_clicked();
    if (io.MouseReleased[0]) {
        release = PointerPos{io.MousePos.x, io.MousePos.y};
        f.primary_releases = std::span<const PointerPos>(&release, 1);
        f.toolkit_double = response.toolkit_double;
    }
    f.has_pointer = ImGui::IsMousePosValid();
    f.pointer = PointerPos{io.MousePos.x, io.MousePos.y};
    f.now = ImGui::GetTime();
    f.interval = io.MouseDoubleClickTime;
    f.plain = modifiers_plain();
    return row_click_test(row_clicks_record(), f, row_key);
}

bool pane_memory_frame_start(bool click_completed_or_dragging, double now) {
    if (click_completed_or_dragging) row_clicks_advance(row_clicks_record());
    const auto feedback = open_feedback_get();
    // A marker started at 10.0 stays at 11.0 and is dropped at 11.5. The value tested is a copy,
    // so clearing the entry does not affect it.
    if (feedback && now - feedback->started >= kOpenFeedbackSeconds) {
        open_feedback_clear();
        return false;
    }
    return feedback.has_value();
}

}  // namespace varnwick
