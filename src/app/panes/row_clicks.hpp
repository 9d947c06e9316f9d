#pragma once
// Telling a double click on a row from two single clicks. The rule is our own
// rather than the toolkit's so that it survives the list scrolling or being
// rebuilt between the two clicks: rows are identified by a key derived from the
// entry, not by their position, and a click with a modifier never counts.
#include "app/input/input_frame.hpp"

#include <cstdint>
#include <span>

namespace varnwick {

struct ClickRecord {
    std::uint64_t row = 0;  // 0: no click remembered
    double time = 0.0;      // seconds of the toolkit's input clock
    float x = 0.0f;
    float y = 0.0f;
};

// "row-clicks": every row of a frame compares with `previous` and writes
// `pending`; the frame start moves `pending` into `previous`.
struct RowClicks {
    ClickRecord previous;
    ClickRecord pending;
};

inline constexpr float kDoubleClickDistance = 6.0f;
inline constexpr double kDefaultDoubleClickInterval = 0.5;

struct ClickDescription {
    std::uint64_t row = 0;
    double now = 0.0;
    double interval = kDefaultDoubleClickInterval;
    float x = 0.0f;
    float y = 0.0f;
    bool plain = true;            // no Alt, Ctrl, Shift or Command held
    bool toolkit_double = false;  // both clicks arrived within one frame
};

// True when this click completes a double click; updates `pending`.
bool row_double_click(RowClicks& clicks, const ClickDescription& click);

// The frame-start step, run when a click completed in this frame or the
// pointer is decidedly dragging.
void row_clicks_advance(RowClicks& clicks);

// What a row's click test takes from one frame of input.
struct ClickFrame {
    bool primary_clicked = false;                  // the row's area reports a primary click
    std::span<const PointerPos> primary_releases;  // in order
    bool has_pointer = false;
    PointerPos pointer;  // the last pointer position
    double now = 0.0;
    double interval = kDefaultDoubleClickInterval;
    bool plain = true;
    bool toolkit_double = false;  // the toolkit's own double-click flag of the area
};

// The click test of a row: false unless the row was clicked with the primary
// button and a position is known; otherwise `row_double_click` decides.
bool row_click_test(RowClicks& clicks, const ClickFrame& frame, std::uint64_t row_key);

}  // namespace varnwick
