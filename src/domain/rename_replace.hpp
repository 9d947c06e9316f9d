#pragma once
// Find and replace over new names for multi-rename: plain pairs applied one
// after the other, or one regular expression with group references in the
// replacement.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <re2/re2.h>

namespace varnwick {

// Every occurrence of `find` replaced from the left, without overlaps; the
// replacement goes in literally. Without `match_case` each character of the
// text is compared by the first character of its lower-case mapping against
// the lower-cased find text, and the text keeps its own case elsewhere.
std::string rename_replace_plain(std::string_view text, std::string_view find, std::string_view replacement,
                                 bool match_case);

// A compiled find pattern with its replacement text. `$1`, `${1}`, `$name`,
// `${name}` and `$$` in the replacement expand; a group that does not exist
// or took no part in the match gives nothing.
struct RenameRegex {
    std::shared_ptr<const RE2> re;
    std::string replacement;
    std::vector<int> user_groups;                  // engine group of the pattern's group i + 1
    std::vector<std::pair<int, bool>> boundaries;  // (engine group, true for \b, false for \B)
};

// The pattern compiled with Unicode word, digit and space classes and word
// boundaries; the error is the engine's own text.
std::variant<RenameRegex, std::string> rename_compile_regex(std::string_view pattern, std::string_view replacement,
                                                            bool match_case);

std::string rename_replace_regex(const RenameRegex& regex, std::string_view text);

}  // namespace varnwick
