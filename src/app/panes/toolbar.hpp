#pragma once
// The row under a pane's tab strip: Back, Forward and Up, the breadcrumb box
// (or the path field while it is open), Refresh and, for a folder on a
// connected C64 Ultimate, the device's pane menu.
#include "app/panes/pane_state.hpp"

#include <string>
#include <vector>

namespace varnwick {

struct BreadcrumbSegment {
    std::string label;
    Location target;
};

// "This PC" first; then for a server folder the server root and its
// folders, elsewhere the chain of parent locations down to the location.
void breadcrumb_segments(const Location& location, std::vector<BreadcrumbSegment>& out);

// Widths of the segments' labels laid out on one line in the breadcrumb font.
void crumb_galleys(const std::vector<BreadcrumbSegment>& segments, std::vector<float>& widths);

// The label of one segment: the last path component, else the location's name.
std::string breadcrumb_label(const Location& location);

// The text the path field opens with and compares against.
std::string location_display_text(const Location& location);

// What Enter in the path field navigates to: the current location itself when
// the trimmed text equals its display text, else the trimmed text.
Location path_field_target(const Location& current, std::string_view typed);

void toolbar_show(const ImRect& region, Panel& tab, const PaneInputs& in, PaneOutput& out);

}  // namespace varnwick
