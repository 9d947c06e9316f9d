/*
 * Converts PETSCII codes to Unicode for display, and typed text to codes for fixed-length fields.
 * petscii_to_char is the mapping behind both directions: the display functions call it for each
 * byte, and encode searches it in reverse through lowest_code_for, so a change to it also changes
 * what can be typed. Encoding uses the upper-case set alone. Text that is empty, too long or not
 * representable gives an Error, not a shortened field.
 */
#include "domain/petscii.hpp"

#include <fmt/format.h>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Graphics of the upper-case set (codes 0x60–0x7F and 0xC0–0xDF by low five bits).
constexpr std::array<char32_t, 32> kGraphicsA = {
    0x2500, 0x2660,  0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71, 0x1FB74, 0x256E,  0x2570,
    0x256F, 0x1FB7C, 0x2572,  0x2571,  0x1FB7D, 0x1FB7E, 0x2022,  0x1FB7B, 0x2665,  0x1FB70, 0x256D,
    0x2573, 0x25CB,  0x2663,  0x1FB75, 0x2666,  0x253C,  0x1FB8C, 0x2502,  0x03C0,  0x25E5,
};

// Graphics shared by both sets (codes 0xA0–0xBF and 0xE0–0xFE by low five bits).
constexpr std::array<char32_t, 32> kGraphicsB = {
    0x0020,  0x258C,  0x2584,  0x2594, 0x2581,  0x258F, 0x2592, 0x2595, 0x1FB8F, 0x25E4, 0x1FB87,
    0x251C,  0x2597,  0x2514,  0x2510, 0x2582,  0x250C, 0x2534, 0x252C, 0x2524,  0x258E, 0x258D,
    0x1FB88, 0x1FB82, 0x1FB83, 0x2583, 0x1FB7F, 0x2596, 0x259D, 0x2518, 0x2598,  0x259A,
};

constexpr char32_t kPound = 0x00A3;
constexpr char32_t kUpArrow = 0x2191;
constexpr char32_t kLeftArrow = 0x2190;
constexpr char32_t kPi = 0x03C0;

std::optional<char32_t> lowercase_set_special(std::uint8_t code) {
    // Setting bit 0x20 turns 0x41 into 0x61, the letter "a".
    if (code >= 0x41 && code <= 0x5A) return char32_t(code | 0x20);
    // The mask clears bits 0x80 and 0x20, so 0x61 and 0xC1 both become 0x41, the letter "A".
    if ((code >= 0x61 && code <= 0x7A) || (code >= 0xC1 && code <= 0xDA)) return char32_t(code & 0x5F);
    switch (code) {
        case 0x7E:
        case 0xDE:
        case 0xFF:
            return char32_t{0x1FB96};
        case 0x7F:
        case 0xDF:
            return char32_t{0x1FB98};
        case 0xA9:
        case 0xE9:
            return char32_t{0x1FB99};
        case 0xBA:
        case 0xFA:
            return char32_t{0x2713};
        default:
            // No value means that this set does not differ here, and the caller goes on with the
            // shared mapping.
            return std::nullopt;
    }
}

// The lowest code from 32 to 254 that shows `cp` in the upper-case set.
std::optional<std::uint8_t> lowest_code_for(char32_t cp) {
    // Several codes can show the same character, and counting upwards settles which is written: a
    // space becomes 0x20 although 0xA0 shows one too, and pi becomes 0x7E.
    for (unsigned code = 32; code <= 254; ++code) {
        if (petscii_to_char(PetsciiCharset::UppercaseGraphics, std::uint8_t(code)) == cp) {
            return std::uint8_t(code);
        }
    }
    return std::nullopt;
}

template <std::size_t N>
Result<std::array<std::uint8_t, N>> encode(std::string_view text, const Message& field_name) {
    if (text.empty()) {
        return Error(ErrorKind::InvalidInput, msg("{} cannot be empty.", field_name));
    }
    std::array<std::uint8_t, N> out;
    // The whole array is padded first, so a short text leaves padding after its last code.
    out.fill(kPetsciiPad);
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The test runs while text remains, so exactly N characters fit and one more is an error.
        // Characters are counted, not bytes of UTF-8.
        if (count == N) {
            return Error(ErrorKind::InvalidInput, msg("{} can contain up to {} PETSCII characters.", field_name, N));
        }
        // An ill-formed byte sequence is a character no code shows.
        char32_t cp = next_code_point(text, pos).value_or(char32_t{0xFFFD});
        // The upper-case set shows no small letters, so "a" (0x61) is looked up as "A" (0x41)
        // instead of being refused.
        if (cp >= U'a' && cp <= U'z') cp -= 0x20;
        const auto code = lowest_code_for(cp);
        if (!code) {
            std::string shown;
            append_utf8(shown, cp);
            return Error(ErrorKind::InvalidInput, msg("Character “{}” cannot be represented in PETSCII.", shown));
        }
        out[count++] = *code;
    }
    return out;
}

}  // namespace

TextKey petscii_charset_label(PetsciiCharset charset) {
    return charset == PetsciiCharset::LowercaseUppercase ? text_key("Lowercase/uppercase")
                                                         : text_key("Uppercase/graphics");
}

std::optional<char32_t> petscii_to_char(PetsciiCharset charset, std::uint8_t code) {
    if (charset == PetsciiCharset::LowercaseUppercase) {
        // This has to come before the shared mapping, which would show 0xFF as pi and 0x41 as a
        // capital.
        if (auto special = lowercase_set_special(code)) return special;
    }
    // These codes go before the ranges: 0x5C lies inside the ASCII range and would come out as a
    // backslash, while 0x5E and 0x5F lie in none.
    switch (code) {
        case 0x5C:
            return kPound;
        case 0x5E:
            return kUpArrow;
        case 0x5F:
            return kLeftArrow;
        case 0xFF:
            return kPi;
        default:
            break;
    }
    if (code >= 0x20 && code <= 0x5D) return char32_t(code);
    // The low five bits pick the graphic, so 0x61 and 0xC1 both use index 1, the spade.
    if ((code >= 0x60 && code <= 0x7F) || (code >= 0xC0 && code <= 0xDF)) return kGraphicsA[code & 0x1F];
    // The codes from 0xC0 to 0xDF and 0xFF have already returned, which leaves 0xA0 to 0xBF and
    // 0xE0 to 0xFE.
    if (code >= 0xA0) return kGraphicsB[code & 0x1F];
    return std::nullopt;
}

void petscii_append_display(std::span<const std::uint8_t> bytes, PetsciiCharset charset, std::string& out) {
    for (const std::uint8_t b : bytes) {
        // A code without a character becomes a dot, so the display keeps one character for each
        // byte.
        append_utf8(out, petscii_to_char(charset, b).value_or(U'.'));
    }
}

std::string petscii_to_text(std::span<const std::uint8_t> bytes) {
    // Padding and zero bytes are dropped from the end only; inside the text they are kept and
    // converted.
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == kPetsciiPad || bytes[end - 1] == 0x00)) --end;
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        if (const auto ch = petscii_to_char(PetsciiCharset::UppercaseGraphics, bytes[i])) {
            append_utf8(out, *ch);
        } else {
            // A code without a character stays readable as hexadecimal, for example 0x0D as
            // "[0D]".
            out += fmt::format("[{:02X}]", bytes[i]);
        }
    }
    return out;
}

Result<PetsciiName> petscii_encode_name(std::string_view text, const Message& field_name) {
    return encode<16>(text, field_name);
}

Result<PetsciiDiskId> petscii_encode_disk_id(std::string_view text, const Message& field_name) {
    return encode<2>(text, field_name);
}

}  // namespace varnwick
