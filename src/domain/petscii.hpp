#pragma once
// PETSCII, the Commodore character code, as display text and back. One table
// serves disk names, directory listings and the hex view alike.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

// The character set a code is read in.
enum class PetsciiCharset : std::uint8_t {
    UppercaseGraphics = 0,
    LowercaseUppercase = 1,
};

// "Uppercase/graphics" / "Lowercase/uppercase" in the interface language.
TextKey petscii_charset_label(PetsciiCharset charset);

// The character a code shows in a character set; none for control codes.
std::optional<char32_t> petscii_to_char(PetsciiCharset charset, std::uint8_t code);

// Appends one character per byte to `out` (UTF-8), "." where a code shows none.
void petscii_append_display(std::span<const std::uint8_t> bytes, PetsciiCharset charset, std::string& out);

// Display text of a name, ID or DOS type: trailing 0xA0/0x00 padding dropped,
// graphics as Unicode symbols, control codes as "[0D]".
std::string petscii_to_text(std::span<const std::uint8_t> bytes);

inline constexpr std::uint8_t kPetsciiPad = 0xA0;
using PetsciiName = std::array<std::uint8_t, 16>;
using PetsciiDiskId = std::array<std::uint8_t, 2>;

// Encodes user text for a directory name (16 bytes padded with 0xA0) or a disk
// ID (2 bytes). `field_name` names the form field in the messages. Errors
// are of kind InvalidInput.
Result<PetsciiName> petscii_encode_name(std::string_view text, const Message& field_name);
Result<PetsciiDiskId> petscii_encode_disk_id(std::string_view text, const Message& field_name);

}  // namespace varnwick
