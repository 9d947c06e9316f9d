#pragma once
// Small Unicode helpers shared by the pure rules: UTF-8 checks and repair,
// full lower case, white space.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// Decodes the code point that starts at `pos` and advances `pos` past it.
// Returns nothing for an ill-formed sequence; `pos` then moves past the
// maximal ill-formed part (at least one byte), as U+FFFD replacement counts it.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed part replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// A name on one line for places outside the interface toolkit (the window
// title): ill-formed parts as U+FFFD, C0 controls and DEL as their Unicode
// control pictures (U+2400..U+241F, U+2421).
std::string one_line_text(std::string_view text);

// The text with every control character (U+0000–U+001F, U+007F–U+009F) and
// every ill-formed byte written as "\\xNN", one per byte, so that an error
// can name exactly what a server sent.
std::string escaped_unprintable(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Full Unicode lower case (one character may become several), independent
// of any locale. Ill-formed bytes pass through unchanged.
std::string full_lower(std::string_view text);

// ASCII letters lowered / raised, every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Removes Unicode white space from both ends / from the end only.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);

// A word character as regular expressions widen \w: letters, marks,
// decimal digits and connector punctuation.
bool is_word_code_point(char32_t cp);
// Whether the character that ends just before / starts at `pos` is a word
// character; ill-formed bytes are not.
bool word_char_before(std::string_view text, std::size_t pos);
bool word_char_at(std::string_view text, std::size_t pos);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One or more ASCII digits, the whole text, as a number; nothing for any
// other character or beyond 64 bits.
std::optional<std::uint64_t> parse_ascii_digits(std::string_view text);

// Length of the text in UTF-16 code units (ill-formed parts count one each).
std::size_t utf16_length(std::string_view text);

// The longest start of `text` of at most `max_bytes` that does not end inside
// a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace varnwick
