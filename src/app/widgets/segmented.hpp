#pragma once
// One-of-several choices and small pieces used by dialogs.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/widgets/layout.hpp"

namespace varnwick {

// Draws the segments; a click on segment i writes i into `clicked`.
void segmented_choice(std::span<const std::string_view> items, std::size_t selected,
                      std::optional<std::size_t>& clicked);
// The segments laid out in one row; returns the clicked index.
std::optional<std::size_t> segmented_choice_row(std::span<const std::string_view> items, std::size_t selected);
// The segments inside a rounded outline.
std::optional<std::size_t> group_frame(std::span<const std::string_view> items, std::size_t selected);

// "{} / 8" for the number of visible columns.
std::string columns_count_badge(int visible);
void columns_count_heading(int visible);
void columns_preview_heading();
// The accent Close button of the file viewer; sets `close` when clicked.
void viewer_close_button(bool& close);

}  // namespace varnwick
