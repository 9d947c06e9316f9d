/*
 * Turns raw sizes, counts, times and byte fields into text for display. Sizes and counts are first
 * built as messages without a language, and the format functions word them in the language given.
 * A missing time or a field with nothing readable becomes a dash.
 */
#include "domain/texts.hpp"

#include <array>
#include <ctime>

#include <fmt/format.h>

#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {
constexpr std::string_view kDash = "\xE2\x80\x94";  // U+2014

// Windows-1252 for 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
}  // namespace

Message size_message(std::uint64_t bytes) {
    if (bytes < 1024) return Message::outside(fmt::format("{} ", bytes)) + msg("B");
    static constexpr std::array<TextKey, 5> kUnits = {text_key("KB"), text_key("MB"), text_key("GB"), text_key("TB"),
                                                      text_key("PB")};
    double x = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at PB, the last unit, so larger values just grow there. 1536 bytes give 1.50 KB, 10240
    // give 10.0 KB and 153600 give 150 KB, which keeps about three digits.
    while (x >= 1024.0 && unit + 1 < kUnits.size()) {
        x /= 1024.0;
        ++unit;
    }
    // fmt rounds the exact binary value to nearest, ties to even, whatever the locale.
    std::string figure = x >= 100.0  ? fmt::format("{:.0f} ", x)
                         : x >= 10.0 ? fmt::format("{:.1f} ", x)
                                     : fmt::format("{:.2f} ", x);
    return Message::outside(std::move(figure)) + msg_of(kUnits[unit]);
}

std::string format_size(std::uint64_t bytes, Language language) { return word(language, size_message(bytes)); }

std::string format_item_count(std::uint64_t n, Language language) { return word(language, item_count_message(n)); }

Message item_count_message(std::uint64_t n) { return msgn(n, "{} item", "{} items", n); }

std::string format_time(OptFileTime time) {
    if (!time) return std::string(kDash);
    const UnixTime t = unix_time_from_file_time(*time);
    const std::time_t seconds = static_cast<std::time_t>(t.seconds);
    std::tm local{};
    // localtime_r fails when the year does not fit the result, and the dash is shown instead of an
    // unfilled date.
    if (localtime_r(&seconds, &local) == nullptr) return std::string(kDash);
    // tm_mon counts from 0 and tm_year from 1900; the year is widened first so that the addition
    // cannot overflow an int.
    return fmt::format("{:02}.{:02}.{:04}  {:02}:{:02}", local.tm_mday, local.tm_mon + 1,
                       static_cast<long long>(local.tm_year) + 1900, local.tm_hour, local.tm_min);
}

// Reads up to the first zero byte or the end of the field, taking the bytes as Windows-1252.
// Control bytes become spaces, so a field of nothing else is trimmed to empty and shown as a dash.
std::string byte_field_text(std::span<const std::uint8_t> field) {
    std::string text;
    text.reserve(field.size());
    for (const std::uint8_t b : field) {
        if (b == 0) break;
        if (b < 0x20 || b == 0x7F) {
            text += ' ';
        } else if (b < 0x80) {
            text += static_cast<char>(b);
        } else if (b < 0xA0) {
            // Byte 0x80 takes entry 0, U+20AC; 0x81 takes a 0 entry and becomes the replacement
            // character U+FFFD.
            const char16_t cp = kCp1252High[b - 0x80];
            append_utf8(text, cp == 0 ? 0xFFFD : cp);
        } else {
            // From 0xA0 on, the code page and Unicode agree, so 0xE9 is U+00E9 without a table.
            append_utf8(text, b);
        }
    }
    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty()) return std::string(kDash);
    return std::string(trimmed);
}

Message operation_unavailable_text() { return msg("This operation is not available yet"); }

}  // namespace varnwick
