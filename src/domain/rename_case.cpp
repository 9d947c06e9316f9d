/*
 * Converts the letter case of UTF-8 names that may hold ill-formed bytes. Whole texts go through
 * map_runs, which has a shortcut for ASCII and otherwise hands ICU one well-formed run at a time;
 * the append_char functions map a single character. rename_char_length decides where a character
 * ends, and callers advance by its result. EveryWord depends on where words begin, so
 * rename_apply_case leaves it to rename_push_cased, which calls back into the per-character
 * functions here.
 */
#include "domain/rename_case.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

enum class Mapping { Upper, Lower };

void append_mapped(std::string& out, std::string_view text, Mapping mapping) {
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (mapping == Mapping::Upper)
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    else
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    // When ICU reports an error the text goes in unmapped, so the name does not lose this part.
    if (U_FAILURE(status)) out.append(text);
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Valid runs go through ICU whole (so a final sigma sees its context);
// ill-formed bytes are copied between them untouched.
std::string map_runs(std::string_view text, Mapping mapping) {
    if (is_ascii(text)) return mapping == Mapping::Upper ? ascii_upper(text) : ascii_lower(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t run = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (next_code_point(text, pos)) continue;
        // For "É", a stray byte 0xFF and "a", decoding fails at offset 2: bytes 0 to 1 are mapped
        // as one run, 0xFF is copied, and the next run starts at 3.
        if (at > run) append_mapped(out, text.substr(run, at - run), mapping);
        out.append(text.substr(at, pos - at));
        run = pos;
    }
    if (run < text.size()) append_mapped(out, text.substr(run), mapping);
    return out;
}

}  // namespace

// `pos` must lie inside `text`. The result is at least 1, which is what lets loops that add it to
// their position come to an end.
std::size_t rename_char_length(std::string_view text, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return 1;
    std::size_t next = pos;
    // Each byte of an ill-formed piece is a character of its own, as the
    // interface shows it.
    if (!next_code_point(text, next)) return 1;
    return next - pos;
}

std::size_t rename_char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += rename_char_length(text, pos)) ++n;
    return n;
}

void append_char_upper(std::string& out, std::string_view ch) {
    // A single byte is either ASCII or an ill-formed piece. The range test changes only a to z, so
    // a stray byte passes through as it is.
    if (ch.size() == 1) {
        const char c = ch[0];
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return;
    }
    std::size_t pos = 0;
    if (!next_code_point(ch, pos)) {
        out.append(ch);
        return;
    }
    append_mapped(out, ch, Mapping::Upper);
}

void append_char_lower(std::string& out, std::string_view ch) {
    if (ch.size() == 1) {
        const char c = ch[0];
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return;
    }
    std::size_t pos = 0;
    if (!next_code_point(ch, pos)) {
        out.append(ch);
        return;
    }
    append_mapped(out, ch, Mapping::Lower);
}

// "İ" lowers to "i" plus a combining dot, and only the "i" is returned. A stray byte 0xFF gives
// 0x1100FF.
char32_t char_lower_first(std::string_view ch) {
    std::string lower;
    append_char_lower(lower, ch);
    std::size_t pos = 0;
    if (auto cp = next_code_point(lower, pos)) return *cp;
    // An ill-formed piece matches only itself: a value no scalar value has.
    return 0x110000 + static_cast<unsigned char>(ch.empty() ? 0 : ch[0]);
}

bool rename_is_word_char(std::string_view ch) {
    std::size_t pos = 0;
    const auto cp = next_code_point(ch, pos);
    // An ill-formed piece ends the word, so a letter after it counts as the start of a new one.
    if (!cp) return false;
    if (*cp == U'\'') return true;
    const auto c = static_cast<UChar32>(*cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string rename_apply_case(CaseMode mode, std::string_view text) {
    switch (mode) {
        case CaseMode::NoChange:
            return std::string(text);
        case CaseMode::Lower:
            return map_runs(text, Mapping::Lower);
        case CaseMode::Upper:
            return map_runs(text, Mapping::Upper);
        case CaseMode::FirstLetter: {
            if (text.empty()) return {};
            // The first character is raised whatever it is, not the first letter found: "hELLO"
            // gives "Hello", but "1ABC" gives "1abc".
            const std::size_t first = rename_char_length(text, 0);
            std::string out;
            append_char_upper(out, text.substr(0, first));
            out += map_runs(text.substr(first), Mapping::Lower);
            return out;
        }
        case CaseMode::EveryWord: {
            RenameCasedText cased;
            cased.mode = CaseMode::EveryWord;
            rename_push_cased(cased, text);
            return std::move(cased.text);
        }
    }
    return std::string(text);
}

}  // namespace varnwick
