/*
 * Pulls a SHA-256 value out of pasted text and compares it with a computed one. The parser trims
 * the text, refuses a second line, cuts out the first blank-delimited token and returns it in its
 * typed letter case, which is why the comparison has to ignore case.
 */
#include "domain/checksum_text.hpp"

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<std::string> checksum_parse_published(std::string_view text) {
    const std::string_view trimmed = trim_unicode_space(text);
    // Exactly one line: after trimming, a line feed can only separate lines.
    if (trimmed.empty() || trimmed.find('\n') != std::string_view::npos) return std::nullopt;

    std::size_t start = 0;
    while (start < trimmed.size() && is_ascii_blank(trimmed[start])) ++start;
    std::size_t end = start;
    while (end < trimmed.size() && !is_ascii_blank(trimmed[end])) ++end;
    const std::string_view token = trimmed.substr(start, end - start);

    // Only the token is measured, so a file name after the hash is ignored.
    if (token.size() != 64) return std::nullopt;
    for (char c : token)
        if (!is_hex_digit(c)) return std::nullopt;
    return std::string(token);
}

bool checksums_match(std::string_view published, std::string_view computed) {
    return ascii_equal_ignore_case(published, computed);
}

}  // namespace varnwick
