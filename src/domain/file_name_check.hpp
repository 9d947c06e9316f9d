#pragma once
// Whether one name (not a path) may be given to a file or folder, by the
// Windows rules that every new name in the program follows.
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "domain/text_key.hpp"

namespace varnwick {

enum class NameProblem : std::uint8_t {
    EmptyName = 0,
    InvalidCharacters = 1,
    ReservedWindowsName = 2,
    EndsWithDotOrSpace = 3,
    TooLong = 4,
    DuplicateTarget = 5,  // given by the rename preview only
    AlreadyTaken = 6,     // given by the rename preview only
};

// The byte that stands for "no problem" where a record stores an optional verdict.
inline constexpr std::uint8_t kNoNameProblem = 7;

// The characters no name may hold: controls and \ / : * ? " < > |.
constexpr bool is_forbidden_name_character(char32_t c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            return c < 0x20;
    }
}

// The verdict for one complete name; nothing when it is acceptable. Never
// DuplicateTarget or AlreadyTaken.
std::optional<NameProblem> check_file_name(std::string_view name);

// The key of the problem's text (a lower-case phrase).
TextKey name_problem_text(NameProblem problem);

// Names on this host's local file systems hold at most 255 bytes of UTF-8.
inline constexpr std::size_t kHostNameByteLimit = 255;

}  // namespace varnwick
