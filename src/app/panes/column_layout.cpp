/*
 * Turns stored column widths and a layout into horizontal spans, and reads grips, drag limits and
 * header cells off those spans. Name takes what the other visible columns leave, so column_spans
 * is the base the grips, the slack and the header info work from. Nothing here keeps state between
 * calls.
 */
#include "app/panes/column_layout.hpp"

#include <algorithm>

#include "app/language.hpp"

namespace varnwick {

float visible_other_width(std::span<const float, 7> widths, const ColumnLayout& set) {
    float w = 0.0f;
    for (int k = 1; k < kColumnKinds; ++k) {
        if (set.visible[static_cast<std::size_t>(k)]) w += widths[static_cast<std::size_t>(k - 1)];
    }
    return w;
}

ColumnSpans column_spans(float left, float right, std::span<const float, 7> widths, const ColumnLayout& set) {
    // With a 600 px table and 450 px of other columns Name gets 150; with 580 px it gets the 48 px
    // floor and the spans run 28 px past right.
    const float name_width = std::max(right - left - visible_other_width(widths, set), kNameMinWidth);
    ColumnSpans spans;
    float x = left;
    for (std::size_t kind : set.order) {
        if (kind == 0) {
            spans.name = Span{x, x + name_width};
            x += name_width;
        } else if (kind < kColumnKinds && set.visible[kind]) {
            const float w = widths[kind - 1u];
            spans.others[kind - 1u] = Span{x, x + w};
            x += w;
        }
    }
    return spans;
}

float table_width(float available, std::span<const float, 7> widths, const ColumnLayout& set) {
    return std::max(available, visible_other_width(widths, set) + kNameMinWidth);
}

std::vector<ColumnGrip> column_grips(const ColumnSpans& spans) {
    std::vector<ColumnGrip> grips;
    for (unsigned k = 0; k < 7; ++k) {
        const auto& s = spans.others[k];
        if (!s) continue;
        // After Name, moving the left edge to the left widens the column; before Name, moving the
        // right edge to the right does.
        if (s->right > spans.name.left) {
            grips.push_back(ColumnGrip{k, s->left, 1.0f});
        } else {
            grips.push_back(ColumnGrip{k, s->right, -1.0f});
        }
    }
    return grips;
}

float name_slack(const ColumnSpans& spans) { return std::max(0.0f, spans.name.width() - kNameMinWidth); }

float column_drag_width(float start_x, float start_width, float max_width, float sign, float pointer_x) {
    // start_x 300, width 100, sign 1 and pointer 280 give 120. The inner max keeps the bounds in
    // the order std::clamp requires.
    return std::clamp((start_x - pointer_x) * sign + start_width, kColumnMinWidth,
                      std::max(max_width, kColumnMinWidth));
}

std::optional<ColumnHeaderInfo> column_header_info(ColumnKind kind, const ColumnSpans& geometry) {
    const int k = static_cast<int>(kind);
    if (k < 0 || k >= kColumnKinds) return std::nullopt;
    const auto span = geometry.of(k);
    if (!span) return std::nullopt;
    return ColumnHeaderInfo{tr(column_title(kind)), kind, static_cast<SortKey>(k), span->left, span->right};
}

std::vector<int> header_kinds(const ColumnLayout& set) {
    std::vector<int> kinds;
    for (std::size_t kind : set.order) {
        if (kind == 0 || (kind < kColumnKinds && set.visible[kind])) kinds.push_back(static_cast<int>(kind));
    }
    return kinds;
}

}  // namespace varnwick
