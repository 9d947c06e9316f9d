/*
 * Checks the panes' layout arithmetic with plain numbers; no toolkit context or frame is created.
 * Later steps work on the results of earlier ones: column_spans feeds the grips, the slack and the
 * header lookup, and tab_strip_geometry feeds the tab reveal and the place of the new-tab button.
 * Scrolling, the rubber band, tab requests and the breadcrumb are each called directly with pixel
 * sizes or small tables of cases.
 */
#include "app/panes/breadcrumb_layout.hpp"
#include "app/panes/column_layout.hpp"
#include "app/panes/list_scroll.hpp"
#include "app/panes/tab_strip_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/language.hpp"

namespace varnwick {
namespace {

// Widths of the columns other than Name, so a column numbered k in `order` and `visible` has its
// width and span at k − 1: Size is 2 there but others[1] here. Name has no entry because it takes
// what the others leave.
constexpr std::array<float, 7> kWidths = default_column_widths;

TEST(PanesColumns, SpansFollowOrderAndVisibility) {
    ColumnLayout set;  // Name, Modified, Size, Type
    const auto s = column_spans(0, 1000, kWidths, set);
    EXPECT_FLOAT_EQ(s.name.left, 0);
    EXPECT_FLOAT_EQ(s.name.right, 1000 - 170 - 100 - 150);
    ASSERT_TRUE(s.others[0]);
    EXPECT_FLOAT_EQ(s.others[0]->left, s.name.right);
    EXPECT_FLOAT_EQ(s.others[2]->right, 1000);
    EXPECT_FALSE(s.others[3]);  // Created hidden

    // Size moved before Name.
    set.order = {2, 0, 1, 3, 4, 5, 6, 7};
    // The left edge is now 10, and spans are absolute positions: Size covers 10 to 110 and Name
    // follows it.
    const auto r = column_spans(10, 1010, kWidths, set);
    EXPECT_FLOAT_EQ(r.others[1]->left, 10);
    EXPECT_FLOAT_EQ(r.name.left, 110);
}

// The other three columns need 420, more than the 300 available, so Name stops at its minimum of
// 48 and the table grows to 468 instead of squeezing them.
TEST(PanesColumns, NarrowTableShrinksOnlyName) {
    ColumnLayout set;
    const auto s = column_spans(0, 300, kWidths, set);
    EXPECT_FLOAT_EQ(s.name.width(), kNameMinWidth);
    EXPECT_FLOAT_EQ(s.others[2]->right, 48 + 170 + 100 + 150);  // runs past the edge
    EXPECT_FLOAT_EQ(table_width(300, kWidths, set), 48 + 420);
    EXPECT_FLOAT_EQ(table_width(900, kWidths, set), 900);
}

TEST(PanesColumns, GripsAndDragLimits) {
    ColumnLayout set;
    set.order = {2, 0, 1, 3, 4, 5, 6, 7};  // Size before Name
    // Size covers 0–100, Name 100–280, Modified 280–450 and Type 450–600.
    const auto s = column_spans(0, 600, kWidths, set);
    const auto grips = column_grips(s);
    // One grip per shown column besides Name, listed by column index and not by position: Modified
    // comes first although Size lies further left.
    ASSERT_EQ(grips.size(), 3u);
    EXPECT_EQ(grips[0].index, 0u);  // Modified after Name: left edge, +1
    EXPECT_FLOAT_EQ(grips[0].x, s.others[0]->left);
    EXPECT_EQ(grips[0].sign, 1.0f);
    EXPECT_EQ(grips[1].index, 1u);  // Size before Name: right edge, −1
    EXPECT_FLOAT_EQ(grips[1].x, 100);
    EXPECT_EQ(grips[1].sign, -1.0f);

    const float slack = name_slack(s);  // 600 − 420 − 48
    EXPECT_FLOAT_EQ(slack, 132);
    struct Case {
        float start_w, max, sign, dx, expected;
    };
    // The new width is start_w − sign · dx, held between 64 and max. In the third row 170 + 500 =
    // 670 is cut to 302; in the last, 150 is cut to 100 because max equals the starting width.
    const Case cases[] = {
        {170, 170 + 132, 1, -30, 200},   // dragged left by 30: widened by 30
        {170, 170 + 132, 1, 500, 64},    // narrowed no further than 64
        {170, 170 + 132, 1, -500, 302},  // at most what Name can give
        {100, 100 + 132, -1, 20, 120},   // a grip before Name widens to the right
        {100, 100, 1, -50, 100},         // Name at 48: no growth
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(column_drag_width(200, c.start_w, c.max, c.sign, 200 + c.dx), c.expected);
    }
}

TEST(PanesColumns, HeaderKindsSkipHidden) {
    ColumnLayout set;
    set.visible[0] = false;  // Name's flag is never consulted
    set.visible[2] = false;
    EXPECT_EQ(header_kinds(set), (std::vector<int>{0, 1, 3}));
}

TEST(PanesColumns, HeaderInfoOfShownColumnsOnly) {
    ColumnLayout set;
    // Name's flag is false here as well, yet its span is still expected, between Size and
    // Extension.
    set.visible = {false, false, true, false, false, false, true, true};
    set.order = {7, 2, 0, 6, 1, 3, 4, 5};
    const auto spans = column_spans(0, 800, kWidths, set);
    struct Case {
        ColumnKind kind;
        bool shown;
        float left, right;
    };
    // Attributes 110, Size 100, Name 800 − 310, Extension 100.
    const Case cases[] = {
        {ColumnKind::Attributes, true, 0, 110}, {ColumnKind::Size, true, 110, 210},
        {ColumnKind::Name, true, 210, 700},     {ColumnKind::Extension, true, 700, 800},
        {ColumnKind::Modified, false, 0, 0},    {ColumnKind::Created, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto info = column_header_info(c.kind, spans);
        ASSERT_EQ(info.has_value(), c.shown) << tr(column_title(c.kind));
        if (!info) continue;
        EXPECT_EQ(info->title, tr(column_title(c.kind)));
        // Sort keys and column kinds must keep matching numeric values; reordering one enumeration
        // alone breaks this.
        EXPECT_EQ(static_cast<int>(info->sort), static_cast<int>(c.kind));
        EXPECT_FLOAT_EQ(info->left, c.left) << info->title;
        EXPECT_FLOAT_EQ(info->right, c.right) << info->title;
    }
}

TEST(PanesScroll, VisibleRowRange) {
    struct Case {
        float top, bottom;
        std::size_t rows, first, end;
    };
    // The end is exclusive and reaches one row past the last one touched: 28 · 510 + 5 lies in row
    // 510, yet the end is 512. In the third case 995 to 1006 passes the 1000 rows by 6, so both
    // ends move back by 6.
    const Case cases[] = {
        {0, 280, 1000, 0, 11},
        {28 * 500 + 5, 28 * 510 + 5, 1000, 500, 512},
        {28 * 995, 28 * 1005, 1000, 989, 1000},  // moved back, length kept
        {0, 280, 3, 0, 3},
        {0, 280, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = visible_row_range(c.top, c.bottom, 28, c.rows);
        EXPECT_EQ(r.first, c.first) << c.top;
        EXPECT_EQ(r.end, c.end) << c.top;
    }
    EXPECT_EQ(row_count(10, 4), 3u);
    // Too narrow for even one tile, but the count stays at 1, so dividing by it remains valid.
    EXPECT_EQ(grid_columns(100), 1u);
    EXPECT_EQ(grid_columns(12 + 124 * 3 + 50), 3u);
}

TEST(PanesScroll, CursorIntoView) {
    // Row 5 starts at 140, above the current scroll of 280, so its top becomes the scroll
    // position.
    EXPECT_FLOAT_EQ(scroll_to_cursor(5, 1, 28, 280, 280), 140);  // above: top
    EXPECT_FLOAT_EQ(scroll_to_cursor(20, 1, 28, 0, 280), 308);   // below: bottom
    EXPECT_FLOAT_EQ(scroll_to_cursor(5, 1, 28, 100, 280), 100);  // visible: unchanged
    // Entry 9 of 4 columns is in row 2, which ends at 3 · 132 = 396; less the view height of 200
    // that gives 196.
    EXPECT_FLOAT_EQ(scroll_to_cursor(9, 4, 132, 0, 200), 196);   // grid row 2
}

TEST(PanesScroll, RubberBandEdgeScrolling) {
    // Near the bottom edge 3 px per frame, far beyond at most 40, never past the end.
    EXPECT_FLOAT_EQ(rubber_band_scroll(100, 396, 0, 400, 100, 28, 400), 103);
    EXPECT_FLOAT_EQ(rubber_band_scroll(100, 900, 0, 400, 100, 28, 400), 140);
    // 114 rows of 28 px are 3192 high, so the scroll ends at 3192 − 400 = 2792 and the full step
    // of 40 is cut to 2.
    EXPECT_FLOAT_EQ(rubber_band_scroll(2790, 900, 0, 400, 114, 28, 400), 2792);
    EXPECT_FLOAT_EQ(rubber_band_scroll(2, -50, 0, 400, 100, 28, 400), 0);
    EXPECT_FLOAT_EQ(rubber_band_scroll(50, 200, 0, 400, 100, 28, 400), 50);
}

TEST(PanesScroll, RubberBandCoversRowsAndTiles) {
    RubberBandInput in;
    in.visible = 20;
    in.body_top = 100;
    in.body_bottom = 500;
    // The anchor is a position in the content, while pointer_y is on screen and has body_top taken
    // off first. The same input is reused below, so fields not set again keep their values.
    in.anchor = 10;           // row 0
    in.pointer_y = 100 + 90;  // content 90: row 3
    const auto list = rubber_band_cover(in);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->first_row, 0u);
    EXPECT_EQ(list->last_row, 3u);
    EXPECT_EQ(list->cursor, 3u);
    EXPECT_EQ(list->c1, 0u);

    // Grid of 4 columns, tiles 124 wide, dragged from column 2 back to column 0.
    in.columns = 4;
    in.row_height = 132;
    in.tile_width = 124;
    in.body_left = 0;
    in.press_x = 300;
    in.pointer_x = 50;
    in.pointer_y = 100 + 140;  // row 1
    const auto grid = rubber_band_cover(in);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->first_row, 0u);
    EXPECT_EQ(grid->last_row, 1u);
    EXPECT_EQ(grid->c1, 0u);
    EXPECT_EQ(grid->c2, 2u);
    // The cursor follows the pointer's end of the band, not the anchor: row 1 · 4 columns + column
    // 0. The columns c1 and c2 come out in ascending order although the drag ran leftward.
    EXPECT_EQ(grid->cursor, 4u);

    // A band below the last entry covers nothing more than the last row.
    in.columns = 1;
    in.row_height = 28;
    in.visible = 2;
    in.anchor = 200;
    in.pointer_y = 450;
    // Two rows end at content 56, while the band spans 200 to 350, so it touches no row and the
    // result is empty.
    const auto beyond = rubber_band_cover(in);
    EXPECT_FALSE(beyond);
}

TEST(PanesTabs, GeometryAndReveal) {
    const auto few = tab_strip_geometry(0, 1000, 2);
    EXPECT_FALSE(few.overflow);
    EXPECT_FLOAT_EQ(few.width, 200);
    // Tabs start at 10 and repeat every width + 4; the button sits 18 past the last tab's right
    // edge. On overflow it is pinned near the strip's right end instead.
    EXPECT_FLOAT_EQ(new_tab_button_x(few, 1000, 2, 0), 10 + 204 + 200 + 18);

    const auto many = tab_strip_geometry(0, 1000, 12);
    EXPECT_TRUE(many.overflow);
    EXPECT_FLOAT_EQ(many.width, 100);
    EXPECT_FLOAT_EQ(many.visible_right, 1000 - 62);
    EXPECT_FLOAT_EQ(new_tab_button_x(many, 1000, 12, 0), 1000 - 46);

    std::optional<std::size_t> revealed = 0;
    // `revealed` is read and updated: a current tab that differs from it is scrolled into view and
    // recorded. Once they match, the scroll is merely clamped, so a wheel movement is not undone
    // on the next call.
    float scroll = tab_strip_reveal(many, 12, 11, revealed, 0);
    EXPECT_EQ(revealed, 11u);
    EXPECT_FLOAT_EQ(scroll, 104 * 11 + 100 - many.visible_width());
    // Back to the first tab: scrolled just enough to show it.
    scroll = tab_strip_reveal(many, 12, 0, revealed, scroll);
    EXPECT_FLOAT_EQ(scroll, 0);
    // Unchanged current: only clamped.
    EXPECT_FLOAT_EQ(tab_strip_reveal(many, 12, 0, revealed, 1e6f), many.max_scroll(12));
    // A wheel turned downward moves the tabs to the left.
    EXPECT_GT(tab_strip_wheel(0, 0, -40), 0);
}

TEST(PanesTabs, Requests) {
    struct Case {
        const char* what;
        std::vector<int> tabs;
        std::size_t current;
        TabRequests req;
        std::vector<int> tabs_after;
        std::size_t current_after;
    };
    // The request fields are make current, duplicate and close, each an optional index. Closing a
    // tab left of the current one lowers the index so the same tab stays current; closing the
    // current one selects its successor, or the new last tab. A duplicate is inserted after its
    // source and becomes current.
    const Case cases[] = {
        {"close last current", {1, 2, 3}, 2, {{}, {}, 2}, {1, 2}, 1},
        {"close current inside", {1, 2, 3}, 1, {{}, {}, 1}, {1, 3}, 1},
        {"close left of current", {1, 2, 3}, 2, {{}, {}, 0}, {2, 3}, 1},
        {"close right of current", {1, 2, 3}, 0, {{}, {}, 2}, {1, 2}, 0},
        {"close the only tab", {1}, 0, {{}, {}, 0}, {1}, 0},
        {"duplicate left of current", {1, 2, 3}, 2, {{}, 0, {}}, {1, 10, 2, 3}, 1},
        {"make current", {1, 2, 3}, 0, {2, {}, {}}, {1, 2, 3}, 2},
    };
    for (const auto& c : cases) {
        auto tabs = c.tabs;
        std::size_t current = c.current;
        int closed = 0;
        // The copy is ten times its source, which makes it recognisable in tabs_after. No tab is
        // 0, so `closed` staying 0 means the close callback never ran.
        const auto changes = apply_tab_requests(
            tabs, current, c.req, [](int t) { return t * 10; }, [&](int t) { closed = t; });
        EXPECT_EQ(tabs, c.tabs_after) << c.what;
        EXPECT_EQ(current, c.current_after) << c.what;
        EXPECT_EQ(changes.closed, closed != 0) << c.what;
    }
}

TEST(PanesBreadcrumb, FirstShownSegment) {
    const std::vector<float> w{60, 40, 40, 80};  // needs 80, 60, 60, 100 each
    EXPECT_EQ(breadcrumb_first_shown(w, 400), 0u);
    EXPECT_EQ(breadcrumb_first_shown(w, 299), 1u);  // 220 + 24 fits, 300 does not
    // The last segment's 100 plus 24 fits exactly; adding the one before would need 184.
    EXPECT_EQ(breadcrumb_first_shown(w, 124), 3u);
    EXPECT_EQ(breadcrumb_first_shown(w, 50), 3u);  // the current folder, cut
}

}  // namespace
}  // namespace varnwick
