#pragma once
// The table of a pane's current tab: the column header with resize grips and
// sorting, the rows of the visible entries in a vertically scrolling area that
// lays out only the rows on screen, the message of an empty, loading or
// unreadable folder, and the rubber band on the empty background.
#include "app/panes/pane_state.hpp"

namespace varnwick {

// Indices into Panel::view_metrics, the table's layout values kept per tab.
inline constexpr int kMetricCellWidth = 0;
inline constexpr int kMetricViewportHeight = 1;
inline constexpr int kMetricBandAnchor = 2;

// The column titles by kind, in the current language.
std::string_view column_title(int kind);

// The message over the rows, if any: its text and whether it is an error.
struct ListMessage {
    std::string text;
    bool error = false;
};
std::optional<ListMessage> file_list_message(const Panel& tab);

void file_list_show(const ImRect& list_rect, Panel& tab, const PaneInputs& in, PaneOutput& out);

}  // namespace varnwick
