#pragma once
// From PC keys and typed characters to C64 keys, for typing on the C64 from
// the live view. Letters go by the key's character so that every PC layout
// types what its caps show; the PC keys without a C64 twin get fixed
// meanings (F9 RUN/STOP, F12 RESTORE, Insert = shifted INST/DEL).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/keys.hpp"

namespace varnwick {

using C64Keys = std::vector<std::string>;

// The C64 keys of a character; "left_shift" in front of a letter when PC
// Shift is held. PETSCII graphics go through the pictured keyboard's glyph
// tables. None for a character no C64 key types.
std::optional<C64Keys> keyboard_char_to_keys(char32_t c, bool shift);

// Ctrl puts "ctrl" in front, Alt "commodore" in front of that; nothing is
// added for a character typed with Ctrl+Alt (AltGr).
C64Keys keyboard_add_modifiers(C64Keys keys, bool ctrl, bool alt, bool altgr_text);

// The keys with a fixed meaning (F1–F9, Enter, Backspace, Delete, Insert,
// Home, the arrows), with "left_shift" by PC Shift where the key allows it.
// F12 (RESTORE, always alone) is the caller's.
std::optional<C64Keys> keyboard_fixed_key(Key key, bool shift);

// The character a key types when the window system gave no text with its
// press: the printed symbol of letters, digits and punctuation keys.
std::optional<char32_t> keyboard_key_char(Key key);

// The character of a text exactly one character long.
std::optional<char32_t> text_single_char(std::string_view text);

// The glyph the pictured keyboard prints on a key for the latched modifiers:
// none while ctrl is latched.
std::optional<char32_t> keyboard_key_cap_glyph(const std::vector<std::string>& latched, std::string_view key);

}  // namespace varnwick
