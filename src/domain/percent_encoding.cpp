/*
 * Converts between raw bytes and "%XX" escapes one byte at a time, without regard to characters,
 * so a multi-byte UTF-8 character becomes several escapes. Decoding has no failure result.
 */
#include "domain/percent_encoding.hpp"

namespace varnwick {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit_value(text[i + 1]);
            const int lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, which is "/". The byte is not scanned again, so
                // "%2541" becomes "%41".
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

void percent_encode_into(std::string& out, std::string_view text, std::string_view also_plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // A plain char may be negative, and its shifted value would then index outside kHex. As
        // unsigned, 0xE9 picks digits 14 and 9, giving "%E9".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || also_plain.find(ch) != std::string_view::npos;
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

}  // namespace varnwick
