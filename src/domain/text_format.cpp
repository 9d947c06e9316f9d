/*
 * Formats a translated pattern and falls back to the English one if fmt rejects it; equal data
 * pointers mean both are the same text, so the guarded attempt is skipped.
 */
#include "domain/text_format.hpp"

#include <fmt/format.h>

namespace varnwick::text_format {

std::string format_args(std::string_view pattern, std::string_view english, fmt::format_args args) {
    if (pattern.data() != english.data()) {
        try {
            return fmt::vformat(pattern, args);
        } catch (const fmt::format_error&) {
            return fmt::vformat(english, args);
        }
    }
    return fmt::vformat(english, args);
}

}  // namespace varnwick::text_format
