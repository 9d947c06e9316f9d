#pragma once
// Sizes and item counts in the language of the moment, for what the
// interface draws now.
#include <cstdint>
#include <string>

#include "app/language.hpp"
#include "domain/texts.hpp"

namespace varnwick {

inline std::string format_size(std::uint64_t bytes) { return format_size(bytes, current_language()); }
inline std::string format_item_count(std::uint64_t n) { return format_item_count(n, current_language()); }

}  // namespace varnwick
