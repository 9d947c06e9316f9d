#pragma once
// Texts with arguments in the interface language. The English pattern, the
// key, is checked against the arguments when the program is compiled; the
// catalogue's pattern is formatted while the program runs, and should it
// ever not fit its arguments the English one is used instead (the catalogue
// check of the build keeps the placeholders of both alike).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "domain/language.hpp"

namespace varnwick {

namespace text_format {

// The text of a checked pattern (format_string converts to fmt's string view).
inline std::string_view key_text(fmt::string_view pattern) { return {pattern.data(), pattern.size()}; }

template <class... Args>
std::string format(std::string_view pattern, std::string_view english, Args&... args) {
    if (pattern.data() != english.data()) {
        try {
            return fmt::vformat(pattern, fmt::make_format_args(args...));
        } catch (const fmt::format_error&) {
            return fmt::vformat(english, fmt::make_format_args(args...));
        }
    }
    return fmt::vformat(english, fmt::make_format_args(args...));
}

}  // namespace text_format

// trf("{} files copied", n)
template <class... Args>
std::string trf(fmt::format_string<Args...> key, Args&&... args) {
    const std::string_view english = text_format::key_text(key);
    return text_format::format(catalogue_text(current_language(), {}, english), english, args...);
}

// trfc("context", "{} of {}", a, b)
template <class... Args>
std::string trfc(std::string_view context, fmt::format_string<Args...> key, Args&&... args) {
    const std::string_view english = text_format::key_text(key);
    return text_format::format(catalogue_text(current_language(), context, english), english, args...);
}

// The plural form of the current language for a count, keyed by the English
// singular: trn(n, "{} file", "{} files", n).
template <class... Args>
std::string trn(std::uint64_t n, fmt::format_string<Args...> one, fmt::format_string<Args...> other,
                Args&&... args) {
    const std::string_view english = n == 1 ? text_format::key_text(one) : text_format::key_text(other);
    const std::optional<std::string_view> form = catalogue_plural(current_language(), {}, text_format::key_text(one), n);
    return text_format::format(form.value_or(english), english, args...);
}

template <class... Args>
std::string trnc(std::string_view context, std::uint64_t n, fmt::format_string<Args...> one,
                 fmt::format_string<Args...> other, Args&&... args) {
    const std::string_view english = n == 1 ? text_format::key_text(one) : text_format::key_text(other);
    const std::optional<std::string_view> form = catalogue_plural(current_language(), context, text_format::key_text(one), n);
    return text_format::format(form.value_or(english), english, args...);
}

}  // namespace varnwick
