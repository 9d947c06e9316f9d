#pragma once
// Small items of pane state kept in the window's per-widget memory: the
// "Opening…" marker of the file just opened, the double-click record of rows,
// the hot column grip of each pane, a column being resized, and where the user
// last chose to create an archive. Nothing here is saved to the settings.
// Every accessor works on the memory of the current toolkit context.
#include "app/panes/row_clicks.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// How long a row shows "Opening…" after its file was opened, in seconds.
inline constexpr double kOpenFeedbackSeconds = 1.2;

struct OpenFeedback {
    std::string path;      // OS path of the opened file
    double started = 0.0;  // toolkit input time when it was opened
};

// A resize grip being dragged.
struct ColumnDrag {
    float start_x = 0.0f;
    float start_width = 0.0f;
    float max_width = 0.0f;
    float sign = 1.0f;
};

void open_feedback_set(OpenFeedback feedback);
std::optional<OpenFeedback> open_feedback_get();
void open_feedback_clear();

bool row_double_click(const ClickDescription& click);
RowClicks& row_clicks_record();

std::optional<unsigned> column_grip_hot(std::uint64_t pane_key);
void column_grip_hot_set(std::optional<unsigned> index, std::uint64_t pane_key);

ColumnDrag* column_drag_get(std::uint64_t pane_key);
void column_drag_set(std::uint64_t pane_key, ColumnDrag drag);
void column_drag_clear(std::uint64_t pane_key);

// 1 = create next to the packed items, 0 = elsewhere, 2 = not set.
int zip_here_get();
// Stores whether the chosen destination is the folder being packed.
void zip_here_set(std::string_view destination, std::string_view packed_folder);

struct AreaResponse;
// The click test of a row in the current frame: true when this frame's
// primary click on the row completes a double click.
bool row_click_released(const AreaResponse& response, std::uint64_t row_key);

// The application's frame-start step for pane memory, before anything is
// drawn: moves the pending row click when a click completed or the pointer is
// decidedly dragging, and drops an expired "Opening…" marker. True while the
// marker still animates (the caller then asks for a repaint after 16 ms).
bool pane_memory_frame_start(bool click_completed_or_dragging, double now);

}  // namespace varnwick
