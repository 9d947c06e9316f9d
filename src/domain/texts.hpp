#pragma once
// Size, item count and date texts, so that every list, status line and
// message shows them the same way. Sizes and counts are worded in the
// language the caller names, or kept as messages to be worded later.
#include <cstdint>
#include <span>
#include <string>

#include "domain/file_entry.hpp"
#include "domain/message.hpp"

namespace varnwick {

// "512 B", "1.50 KB", "15.0 KB", "150 KB" … up to PB (base 1024).
std::string format_size(std::uint64_t bytes, Language language);
// The same before it is worded: the figure, then the unit from the catalogue.
Message size_message(std::uint64_t bytes);

// "1 item", "2 items"; "21 элемент", "22 элемента", "25 элементов".
std::string format_item_count(std::uint64_t n, Language language);
// The same before it is worded.
Message item_count_message(std::uint64_t n);

// Local "%d.%m.%Y  %H:%M" (two spaces), or "—" when absent.
std::string format_time(OptFileTime time);

// A fixed-width text field of a file header (Windows-1252, up to the first 0
// byte, control bytes as spaces, trimmed), or "—" when nothing is left.
std::string byte_field_text(std::span<const std::uint8_t> field);

// "This operation is not available yet": what a job or location that a later
// part of the program will serve answers meanwhile.
Message operation_unavailable_text();

}  // namespace varnwick
