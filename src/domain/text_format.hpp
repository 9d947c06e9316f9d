#pragma once
// Formatting a catalogue's pattern: the English pattern, the key, is checked
// against the arguments when the program is compiled; the catalogue's is
// formatted while it runs, and should it ever not fit its arguments the
// English one is used instead (the catalogue check of the build keeps the
// placeholders of both alike).
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace varnwick::text_format {

// The text of a checked pattern (format_string converts to fmt's string view).
inline std::string_view key_text(fmt::string_view pattern) { return {pattern.data(), pattern.size()}; }

// Compiled once, not at every call: `pattern` with the arguments, or
// `english` with them when `pattern` does not fit.
std::string format_args(std::string_view pattern, std::string_view english, fmt::format_args args);

template <class... Args>
std::string format(std::string_view pattern, std::string_view english, Args&... args) {
    return format_args(pattern, english, fmt::make_format_args(args...));
}

}  // namespace varnwick::text_format
