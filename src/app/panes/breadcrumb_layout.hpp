#pragma once
// Which breadcrumb segments fit the box: the trailing ones, the current folder
// always, with an ellipsis in front when the leading ones are left out.
#include <cstddef>
#include <span>

namespace varnwick {

inline constexpr float kCrumbPadding = 20.0f;  // label plus chevron
inline constexpr float kCrumbEllipsis = 24.0f;

// The first shown segment for label widths in a space of `available` points.
std::size_t breadcrumb_first_shown(std::span<const float> label_widths, float available);

}  // namespace varnwick
