#pragma once
// The mask language of multi-rename: literal text with elements in square
// brackets that stand for pieces of an item's name, its folders, a counter,
// its modification time or size, or switch the letter case of what follows.
// Pure text processing; the caller hands in the item's path, size and time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

enum class CaseMode : std::uint8_t { NoChange = 0, Lower = 1, Upper = 2, FirstLetter = 3, EveryWord = 4 };

// The label of a case mode in the interface language.
TextKey case_mode_label(CaseMode mode);

struct RenameSettings {
    std::string name_mask = "[N]";
    std::string extension_mask = "[E]";
    std::string find;
    std::string replace;
    std::int64_t counter_start = 1;
    std::int64_t counter_step = 1;
    std::uint64_t counter_digits = 1;
    bool use_regex = false;
    bool match_case = false;
    CaseMode case_mode = CaseMode::NoChange;

    friend bool operator==(const RenameSettings&, const RenameSettings&) = default;
};

struct RenameItem {
    std::string path;  // raw bytes; the last component is the current name
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // Windows file time (100 ns since 1601)
    bool is_folder = false;
};

// Which characters of the name or extension an element takes. Positions
// count from 1; negative ones count from the end (-1 is the last).
namespace char_range {
struct Whole {
    friend bool operator==(const Whole&, const Whole&) = default;
};
struct One {
    std::int64_t p;
    friend bool operator==(const One&, const One&) = default;
};
struct From {
    std::int64_t p;
    friend bool operator==(const From&, const From&) = default;
};
struct FromTo {
    std::int64_t p, q;
    friend bool operator==(const FromTo&, const FromTo&) = default;
};
struct FromLength {
    std::int64_t p;
    std::uint64_t k;
    friend bool operator==(const FromLength&, const FromLength&) = default;
};
}  // namespace char_range
using CharRange =
    std::variant<char_range::Whole, char_range::One, char_range::From, char_range::FromTo, char_range::FromLength>;

namespace mask_token {
struct Literal {
    std::string text;
    friend bool operator==(const Literal&, const Literal&) = default;
};
struct Name {
    CharRange range;
    friend bool operator==(const Name&, const Name&) = default;
};
struct Extension {
    CharRange range;
    friend bool operator==(const Extension&, const Extension&) = default;
};
struct Folder {
    friend bool operator==(const Folder&, const Folder&) = default;
};
struct ParentFolder {
    friend bool operator==(const ParentFolder&, const ParentFolder&) = default;
};
struct Counter {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> step;
    std::optional<std::uint64_t> digits;
    friend bool operator==(const Counter&, const Counter&) = default;
};
struct DateTime {
    std::string text;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};
struct Size {
    friend bool operator==(const Size&, const Size&) = default;
};
struct Case {
    CaseMode mode;
    friend bool operator==(const Case&, const Case&) = default;
};
}  // namespace mask_token
using MaskToken = std::variant<mask_token::Literal, mask_token::Name, mask_token::Extension, mask_token::Folder,
                               mask_token::ParentFolder, mask_token::Counter, mask_token::DateTime, mask_token::Size,
                               mask_token::Case>;

// The tokens of a mask, or its first error (reading from the left) as a text
// in the interface language.
std::variant<std::vector<MaskToken>, Message> rename_parse_mask(std::string_view mask);

// The range written after N or E; `element` is the whole element text for messages.
std::variant<CharRange, Message> rename_parse_range(std::string_view rest, std::string_view element);

// A leading integer: an optional "-" and ASCII digits, within signed 64 bits;
// gives the value and the text after it.
std::optional<std::pair<std::int64_t, std::string_view>> rename_parse_int(std::string_view text);

// The "Unclear range" message for an element.
Message rename_range_error(std::string_view element);

// The name without extension and the extension without its dot.
std::pair<std::string, std::string> rename_split_name(std::string_view name, bool is_folder);

// The characters of `text` that `range` selects. A character is a Unicode
// scalar value, or one ill-formed piece of bytes that stays as it is.
std::string rename_take_range(const CharRange& range, std::string_view text);

// The name of the folder holding the item (level 1) or of its parent (level 2).
std::string rename_folder_name(std::string_view path, int level);

// Builds text while applying a case mode character by character; the word
// flag carries across pieces so that a word may span tokens.
struct RenameCasedText {
    std::string text;
    CaseMode mode = CaseMode::NoChange;
    bool in_word = false;
};
void rename_push_cased(RenameCasedText& out, std::string_view piece);

// The date/time element text for a Windows file time, in local time.
std::string rename_date_time(std::string_view element, std::uint64_t file_time);

// The expanded mask for one item; `index` is the item's counter index.
std::string rename_expand(const std::vector<MaskToken>& tokens, const RenameItem& item, std::string_view name_part,
                          std::string_view extension, std::int64_t index, const RenameSettings& settings);

}  // namespace varnwick
