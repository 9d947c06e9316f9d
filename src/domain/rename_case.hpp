#pragma once
// Letter case for multi-rename: full Unicode mappings of one character (one
// may become several, "ß" gives "SS") and of a whole name. Ill-formed bytes
// of a name are no characters of any case and stay as they are.
#include <cstddef>
#include <string>
#include <string_view>

#include "domain/rename_mask.hpp"

namespace varnwick {

// The length of the character that starts at `pos`: a whole scalar value, or
// one byte that belongs to no well-formed sequence.
std::size_t rename_char_length(std::string_view text, std::size_t pos);

// Number of characters in the sense above.
std::size_t rename_char_count(std::string_view text);

// Full upper / lower case mapping of one character (as rename_char_length cuts it).
void append_char_upper(std::string& out, std::string_view ch);
void append_char_lower(std::string& out, std::string_view ch);

// The first character of the full lower-case mapping of one character.
char32_t char_lower_first(std::string_view ch);

// A letter or a digit in the Unicode sense, or the apostrophe: the characters
// that continue a word for "Every Word Capitalized".
bool rename_is_word_char(std::string_view ch);

// The whole new name converted by a case mode.
std::string rename_apply_case(CaseMode mode, std::string_view text);

}  // namespace varnwick
