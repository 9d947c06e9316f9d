/*
 * Decodes, checks, repairs, folds and trims UTF-8 held in byte strings. next_code_point is the
 * core: it moves a byte offset forward even on ill-formed input, so the loops built on it come to
 * an end. Its callers differ in how they treat an ill-formed part: to_valid_utf8 and one_line_text
 * write U+FFFD, escaped_unprintable writes hex, trimming stops there and the word tests answer
 * false. Questions about case and character properties beyond ASCII go to ICU. The string_view
 * results point into the caller's text and live no longer than it.
 */
#include "domain/unicode_text.hpp"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace varnwick {

// `pos` must be below text.size(), as the lead byte is read unchecked. The lead byte gives the
// number of continuation bytes and the top bits, then each further byte adds six bits: E2 82 AC
// starts with 2, becomes 0x82, then 0x20AC.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // A smaller second byte would be an overlong form of something below U+0800; the 0x90
        // limit after F0 does the same for values below U+10000.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards can start nothing, so each is an
        // ill-formed part of its own.
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return std::nullopt;
        }
        const unsigned char c = byte(i);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        if (c < min || c > max) {
            // The offending byte is not consumed, because it may start a character itself: in E2
            // 82 41 the ill-formed part is E2 82 and the next call returns "A".
            pos = i;
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    pos = i;
    return cp;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_code_point(text, pos)) return false;
    }
    return true;
}

// The value is not checked, so a surrogate or a number above 0x10FFFF would be written as
// ill-formed UTF-8.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (next_code_point(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

std::string one_line_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto cp = next_code_point(text, pos);
        if (!cp) {
            append_utf8(out, 0xFFFD);
        } else if (*cp < 0x20) {
            // The pictures lie in the same order as the controls, so a line feed (0x0A) becomes
            // U+240A.
            append_utf8(out, 0x2400 + *cp);
        } else if (*cp == 0x7F) {
            append_utf8(out, 0x2421);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string escaped_unprintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t from = pos;
        const auto cp = next_code_point(text, pos);
        if (cp && !(*cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F))) {
            out.append(text.substr(from, pos - from));
            continue;
        }
        // Go back to a single byte, so that the rest of the ill-formed part is examined afresh. A
        // well-formed control keeps its full length instead: U+0085 comes out as \xC2\x85.
        if (!cp) pos = from + 1;
        for (std::size_t i = from; i < pos; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string full_lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    // On failure the input is returned unlowered, not whatever part the sink has already received.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    // Folding ASCII letters keeps the length, so texts of different sizes cannot match; bytes
    // outside A-Z and a-z must be identical.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_unicode_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }

namespace {
// Byte length of the last well-formed character ending at `end`, or 0.
std::size_t last_char_start(std::string_view text, std::size_t end) {
    // Needs `end` above 0. Steps back over continuation bytes, looking at four bytes at most, the
    // longest UTF-8 form. The result is only a candidate offset, which the caller confirms by
    // decoding from it.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}
}  // namespace

std::string_view trim_unicode_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = last_char_start(text, end);
        std::size_t pos = start;
        const auto cp = next_code_point(text, pos);
        // The decoded character must reach exactly to `end`. For the bytes 20 80 the candidate is
        // the space at 0, but decoding stops at 1, so the stray 80 ends the trimming and the space
        // stays.
        if (!cp || pos != end || !is_unicode_space(*cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        const auto cp = next_code_point(text, pos);
        if (!cp || !is_unicode_space(*cp)) break;
        begin = pos;
    }
    return trim_unicode_space_end(text.substr(begin));
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = next_code_point(text, pos);
        // Code points above U+FFFF take a surrogate pair.
        units += (cp && *cp > 0xFFFF) ? 2 : 1;
    }
    return units;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    // text[n] is the first byte left out; while it is a continuation byte the cut lies inside a
    // character. With 61 E2 82 AC and a limit of 3, n goes 3, 2, 1 and only "a" is kept.
    std::size_t n = std::min(text.size(), max_bytes);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

bool is_word_code_point(char32_t cp) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool word_char_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return false;
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    // The text is cut at `pos`, so a character that straddles it decodes as ill-formed and does
    // not count as a word character.
    const auto cp = next_code_point(text.substr(0, pos), at);
    return cp && at == pos && is_word_code_point(*cp);
}

bool word_char_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const auto cp = next_code_point(text, pos);
    return cp && is_word_code_point(*cp);
}

std::optional<std::uint64_t> parse_ascii_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With v = 1844674407370955161 a final 5 still fits
        // and gives UINT64_MAX, while a final 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace varnwick
