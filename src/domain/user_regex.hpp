#pragma once
// Regular expressions typed by users, compiled with RE2 in UTF-8 so that
// Cyrillic names behave as Latin ones do.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace varnwick {

// The compiled-size limit of user patterns, in bytes.
inline constexpr std::int64_t kRegexSizeLimit = 1 << 20;

// RE2 options for a user pattern: UTF-8, no log noise and the size limit.
// `dot_all` lets "." match a line feed too, for wildcards that must cover any name.
RE2::Options user_regex_options(bool case_sensitive, bool dot_all = false);

// The pattern with the shorthand classes \d \w \s (and \D \W \S outside
// brackets) widened to their Unicode meaning; RE2 reads them as ASCII only.
std::string unicode_shorthands(std::string_view pattern);

// Compiles a user pattern; check ok() on the result.
std::shared_ptr<const RE2> compile_user_regex(std::string_view pattern, bool case_sensitive);

}  // namespace varnwick
