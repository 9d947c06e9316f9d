#pragma once
// Texts with arguments in the interface language of the moment:
// trf("{} files copied", n), with plural forms by the catalogue's rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/language.hpp"
#include "domain/text_format.hpp"

namespace varnwick {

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
