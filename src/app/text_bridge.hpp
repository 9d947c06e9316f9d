#pragma once
// The one crossing between our texts and the toolkit's. Our names are raw
// bytes, mostly UTF-8; the toolkit keeps 16-bit characters and treats control
// characters as layout. Going in, every code point above U+FFFF, every byte
// that is not part of well-formed UTF-8, every C0 control character and DEL,
// and every private-use character a name brings along becomes a private-use
// character that the bridge hands out and remembers; coming out, each becomes
// exactly what it stood for. Characters nobody touched come back unchanged,
// so a name round-trips through any text field byte for byte.
//
// The mapping is process-wide and stable (the same character always gets the
// same private character), and used on the interface thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// What a private toolkit character stands for.
struct BridgedChar {
    enum class Kind : std::uint8_t { Byte, Control, CodePoint };
    Kind kind;
    char32_t value;  // the stray byte, the control code or the code point
    bool operator==(const BridgedChar&) const = default;
};

// Fixed places in the toolkit's private-use area: U+E000..U+E0FF hold the
// baked PETSCII graphics; then 128 stray bytes, 33 controls and the pool.
inline constexpr char32_t kBridgeBytesFirst = 0xE100;     // byte 0x80 .. 0xFF
inline constexpr char32_t kBridgeControlsFirst = 0xE180;  // U+0000 .. U+001F, then DEL
inline constexpr char32_t kBridgePoolFirst = 0xE1A1;
inline constexpr char32_t kBridgePoolLast = 0xF8FF;

enum class ControlChars : std::uint8_t {
    Bridged,  // names and fields: controls become visible, editable characters
    Kept,     // program texts that break lines, multi-line fields, clipboard
              // text the field filters; NUL is bridged even so
};

// Toolkit text for our bytes: well-formed UTF-8 of characters up to U+FFFF.
// Views `bytes` when nothing needed mapping, else a buffer of the calling
// thread that the next call reuses.
std::string_view toolkit_text(std::string_view bytes, ControlChars controls = ControlChars::Bridged);
std::string to_toolkit(std::string_view bytes, ControlChars controls = ControlChars::Bridged);

// False when the pool is full and a character of `bytes` has no private
// character of its own: the toolkit text then shows U+FFFD for it and must
// not be edited.
bool toolkit_text_exact(std::string_view bytes);

// Our bytes back from toolkit text: each bridged character becomes what it
// stands for, every other character stays as it is.
std::string from_toolkit(std::string_view toolkit);

// What a toolkit character stands for, when the bridge handed it out (or it
// is one of the PETSCII graphics' private characters).
std::optional<BridgedChar> bridged_char(char32_t toolkit_char);

// The character whose glyph shows a toolkit character: the control picture
// for a control (U+2400.., U+2421 for DEL), U+FFFD for a stray byte, the
// code point a private character stands for, else the character itself.
char32_t shown_code_point(char32_t toolkit_char);

}  // namespace varnwick
