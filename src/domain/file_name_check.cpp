/*
 * Judges one proposed name and maps each verdict to the key of its phrase. The checks run from
 * emptiness, through a single pass over the code points, to the ending, the length and the device
 * names. The first failure is the verdict, so "a?." reports the bad character and not its final
 * dot.
 */
#include "domain/file_name_check.hpp"

#include <array>
#include <string>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Only the part before the first dot counts, less its trailing spaces: "con.tar.gz" and "COM1
// .txt" are reserved, "COM0" and "COM10" are not.
bool is_reserved_stem(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    stem = trim_unicode_space_end(stem);
    // Seven bytes is the longest reserved stem, "CONOUT$".
    if (stem.empty() || stem.size() > 7) return false;
    const std::string up = ascii_upper(stem);
    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const auto r : kFixed) {
        if (up == r) return true;
    }
    const std::string_view u = up;
    if (u.size() < 4) return false;
    const std::string_view head = u.substr(0, 3);
    if (head != "COM" && head != "LPT") return false;
    const std::string_view tail = u.substr(3);
    if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
    // The superscript digits 1, 2 and 3, two UTF-8 bytes each, also name ports.
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

}  // namespace

std::optional<NameProblem> check_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return NameProblem::EmptyName;
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto cp = next_code_point(name, pos);
        if (cp && is_forbidden_name_character(*cp)) return NameProblem::InvalidCharacters;
        // Length is measured in UTF-16 units, so 128 characters above U+FFFF make 256 and are too
        // long. Bytes that do not decode count as one unit.
        units += (cp && *cp > 0xFFFF) ? 2 : 1;
    }
    if (name.back() == ' ' || name.back() == '.') return NameProblem::EndsWithDotOrSpace;
    if (units > 255) return NameProblem::TooLong;
    if (is_reserved_stem(name)) return NameProblem::ReservedWindowsName;
    return std::nullopt;
}

TextKey name_problem_text(NameProblem problem) {
    switch (problem) {
        case NameProblem::EmptyName:
            return text_key("empty name");
        case NameProblem::InvalidCharacters:
            return text_key("invalid characters \\ / : * ? \" < > |");
        case NameProblem::ReservedWindowsName:
            return text_key("reserved Windows name");
        case NameProblem::EndsWithDotOrSpace:
            return text_key("name cannot end with a dot or a space");
        case NameProblem::TooLong:
            return text_key("name is too long");
        case NameProblem::DuplicateTarget:
            return text_key("several items would get this name");
        case NameProblem::AlreadyTaken:
            return text_key("this name is already taken");
    }
    // Reached only by a value outside the enumeration, such as kNoNameProblem cast to it.
    return {};
}

}  // namespace varnwick
