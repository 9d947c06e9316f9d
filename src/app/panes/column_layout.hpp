#pragma once
// Where the columns of a pane's table lie, and the arithmetic of their resize
// grips. Columns other than Name keep their stored widths; only Name shrinks
// (down to 48 px) when the table is narrow, and a column can only grow by the
// room that Name can still give.
#include "domain/columns.hpp"
#include "domain/file_entry.hpp"
#include "domain/settings.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnwick {

// Columns by kind number: 0 Name, 1 Modified, 2 Size, 3 Type, 4 Created,
// 5 Accessed, 6 Extension, 7 Attributes. Widths are indexed by kind − 1.
inline constexpr int kColumnKinds = 8;
inline constexpr float kNameMinWidth = 48.0f;
inline constexpr float kColumnMinWidth = 64.0f;
inline constexpr float kGripHalfWidth = 5.0f;

struct Span {
    float left = 0.0f;
    float right = 0.0f;
    float width() const { return right - left; }
};

struct ColumnSpans {
    std::array<std::optional<Span>, 7> others;  // Modified … Attributes
    Span name;
    // The span of a kind (0 = Name); none for a hidden kind.
    std::optional<Span> of(int kind) const {
        if (kind == 0) return name;
        return others[static_cast<std::size_t>(kind - 1)];
    }
};

// Sum of the widths of the visible columns other than Name.
float visible_other_width(std::span<const float, 7> widths, const ColumnLayout& set);

ColumnSpans column_spans(float left, float right, std::span<const float, 7> widths, const ColumnLayout& set);

// The width a list-view table is laid out at: the pane's width, or more when
// the visible columns need more (the pane then scrolls sideways).
float table_width(float available, std::span<const float, 7> widths, const ColumnLayout& set);

struct ColumnGrip {
    unsigned index = 0;  // into the widths (kind − 1)
    float x = 0.0f;
    float sign = 1.0f;  // +1: grip on the left edge of a column after Name
};

// One grip per column other than Name that has a span, in kind order.
std::vector<ColumnGrip> column_grips(const ColumnSpans& spans);

// The room Name can still give: its width above 48 px.
float name_slack(const ColumnSpans& spans);

// The width a column takes while its grip is dragged to pointer x.
float column_drag_width(float start_x, float start_width, float max_width, float sign, float pointer_x);

// What the header shows of a column: its title, kind, the sort key a click
// on it selects, and its edges. Nothing for a hidden column; Name always.
struct ColumnHeaderInfo {
    std::string_view title;
    ColumnKind kind = ColumnKind::Name;
    SortKey sort = SortKey::Name;
    float left = 0.0f;
    float right = 0.0f;
};
std::optional<ColumnHeaderInfo> column_header_info(ColumnKind kind, const ColumnSpans& geometry);

// Header cells in layout order: the visible kinds (Name always).
std::vector<int> header_kinds(const ColumnLayout& set);

}  // namespace varnwick
