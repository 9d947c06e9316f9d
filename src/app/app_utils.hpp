#pragma once
// Small pure routines that other parts of the interface call with an exact
// rule: number lists of the settings file, the points of two circular icon
// strokes and the byte pairs of the hex search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace varnwick {

// "120,80,60" → {120, 80, 60}. Each piece is an optional "+" and at least one
// digit, below 2^64; an empty piece, any other character or an overflow
// rejects the whole list (so the empty text is rejected too).
std::optional<std::vector<std::uint64_t>> parse_number_list(std::string_view text);

// Points of the open circle stroke: for i in first..last (inclusive), angle
// i × 1.6π / n + 0.35π at radius 0.3 × size around the rectangle's centre,
// with y growing downwards. An empty range gives no point.
std::vector<ImVec2> arc_points(ImVec2 min, ImVec2 max, float size, int n, int first, int last);

// Points of the right half circle: angle (i / 12 − 0.5) × π at radius
// 0.36 × size; i from 0 to 12 runs from the top through the right to the bottom.
std::vector<ImVec2> half_circle_points(ImVec2 min, ImVec2 max, float size, int first, int last);

// "A900ff" → {0xA9, 0x00, 0xFF}. The caller has checked the text: a non-empty,
// even number of hexadecimal digits.
std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view hex);

// Duplicate groups ordered by the lower-cased text of their first file's path;
// equal keys keep their order. Every group has at least one file.
void order_duplicate_groups(std::vector<std::vector<std::string>>& groups);

// Found files ordered by their lower-cased text, then as paths (component by
// component), then by their previous position.
void order_found_files(std::vector<std::string>& paths);

// The paths whose last component equals none of the names, ignoring case.
std::vector<std::string> files_left_out_by_name(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& names);

// The paths without those equal (as paths) to an earlier one.
std::vector<std::string> distinct_paths(const std::vector<std::string>& paths);

}  // namespace varnwick
