#pragma once
// The name and contents patterns of a file search, compiled once before the
// walk starts. Names are matched as UTF-8 text; contents as raw bytes, where
// the UTF-16 LE and Windows-1251 forms of a text are a second, Latin-1
// pattern (RE2 has no byte groups inside a UTF-8 pattern), so both are run and
// the leftmost match wins.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/message.hpp"
#include "domain/search_request.hpp"

namespace re2 {
class RE2;
}

namespace varnwick {

// Compiled-size budgets of the three kinds of pattern.
inline constexpr std::int64_t kNameRegexSizeLimit = 4 * 1024 * 1024;
inline constexpr std::int64_t kMaskSizeLimit = 10 * 1024 * 1024;
inline constexpr std::int64_t kContentsSizeLimit = 16 * 1024 * 1024;

struct MaskSet {
    std::shared_ptr<const re2::RE2> include;          // a reported name must match
    std::shared_ptr<const re2::RE2> exclude_files;    // files whose names match are left out
    std::shared_ptr<const re2::RE2> exclude_folders;  // folders whose names match are neither reported nor entered
};

// A match anywhere in the (valid UTF-8) name; an absent pattern matches nothing.
bool search_name_matches(const re2::RE2* pattern, std::string_view name);

struct ContentSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const ContentSpan&) const = default;
};

struct ContentMatcher {
    std::shared_ptr<const re2::RE2> text;   // the text as typed, UTF-8
    std::shared_ptr<const re2::RE2> bytes;  // UTF-16 LE and Windows-1251 forms; may be absent
    // The text must stand between non-word characters, checked in code
    // because RE2's \b only knows ASCII letters. A start may have several
    // ends ("cat|cats" in "cats"): the text followed by one non-word
    // character finds one that ends a word, and the longest match one that
    // ends before a byte that is no character, or at the end of the file.
    bool whole_words = false;
    // The text's bytes when it matches only as itself (a literal text with
    // match case, or without letters): looked for directly, which is many
    // times faster than the pattern; empty otherwise.
    std::string literal;
    std::shared_ptr<const re2::RE2> text_then_non_word;
    std::shared_ptr<const re2::RE2> text_longest;
    bool not_contain = false;

    // The leftmost match in raw bytes; on equal starts the typed text wins.
    // Only matches lying within [from, to) count; the bytes around them are
    // what comes before and after in the file, so that line starts and ends
    // and word boundaries at the edges of a block are judged as in the whole
    // file. A `to` short of the buffer's end leaves matches that would end
    // later to the next block.
    std::optional<ContentSpan> find(std::string_view buffer, std::size_t from = 0,
                                    std::size_t to = std::string_view::npos) const;

private:
    std::optional<ContentSpan> find_whole_word(std::string_view buffer, std::size_t from, std::size_t to) const;
    std::optional<ContentSpan> find_literal(std::string_view buffer, std::size_t from, std::size_t to) const;
};

std::vector<std::string> search_parse_mask_list(std::string_view text);
std::string search_mask_to_regex(std::string_view mask);
// No pattern for an empty list, else the compiled alternatives or "Invalid mask: {}".
std::variant<std::shared_ptr<const re2::RE2>, Message> search_build_pattern(const std::vector<std::string>& masks,
                                                                            bool name_case);
std::vector<char32_t> search_case_variants(char32_t c, bool case_sensitive);

// "\xNN" escapes of each character's UTF-16 LE bytes, one text per character.
std::vector<std::string> search_utf16le_escapes(const std::vector<char32_t>& chars);
// The Windows-1251 byte escape of each character; nothing when one has no byte.
std::optional<std::vector<std::string>> search_cp1251_escapes(const std::vector<char32_t>& chars);

enum class PatternSubject : std::uint8_t { Name, Text };
Message search_pattern_error(PatternSubject subject, const re2::RE2& failed);

// The name filter of a request, or the text why it cannot be built.
std::variant<MaskSet, Message> search_compile_names(const SearchRequest& request);
// The contents condition (none without a text), or the text why it cannot be built.
std::variant<std::optional<ContentMatcher>, Message> search_compile_contents(const SearchRequest& request);

}  // namespace varnwick
