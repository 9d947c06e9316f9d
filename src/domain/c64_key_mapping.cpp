/*
 * Translates PC input into lists of C64 key names, with modifiers in front of the key they act on.
 * Two routes produce a list: keyboard_char_to_keys goes by the character, which text_single_char
 * or keyboard_key_char can supply, and keyboard_fixed_key goes by the PC key.
 * keyboard_add_modifiers extends such a list for Ctrl and Alt. keyboard_key_cap_glyph works the
 * other way, from a C64 key and the latched modifiers to a glyph. Nothing here keeps state between
 * calls.
 */
#include "domain/c64_key_mapping.hpp"

#include <algorithm>
#include <array>

#include "domain/petscii_key_glyphs.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

C64Keys shifted(std::string key) { return {"left_shift", std::move(key)}; }

// The shift field says whether the C64 needs SHIFT for the character, whatever the PC needed: '('
// is left_shift plus 8, while '*' has its own unshifted key.
struct CharKeys {
    char32_t c;
    std::string_view key;
    bool shift;
};

constexpr std::array<CharKeys, 36> kCharKeys = {{
    {U' ', "space", false},      {U'\r', "return", false},    {U'\n', "return", false},
    {U'!', "1", true},           {U'"', "2", true},           {U'#', "3", true},
    {U'$', "4", true},           {U'%', "5", true},           {U'&', "6", true},
    {U'\'', "7", true},          {U'(', "8", true},           {U')', "9", true},
    {U'*', "star", false},       {U'+', "plus", false},       {U',', "comma", false},
    {U'-', "minus", false},      {U'.', "period", false},     {U'/', "slash", false},
    {U':', "colon", false},      {U';', "semicolon", false},  {U'=', "equals", false},
    {U'@', "at", false},         {U'<', "comma", true},       {U'>', "period", true},
    {U'?', "slash", true},       {U'[', "colon", true},       {U']', "semicolon", true},
    {U'\\', "pound", false},     {U'\u00A3', "pound", false}, {U'^', "arrow_up", false},
    {U'\u2191', "arrow_up", false}, {U'_', "arrow_left", false}, {U'`', "arrow_left", false},
    {U'\u2190', "arrow_left", false},
}};

}  // namespace

std::optional<C64Keys> keyboard_char_to_keys(char32_t c, bool shift) {
    // Case is folded away and SHIFT comes from the flag alone, so an 'A' typed by Caps Lock with
    // shift false gives just "a".
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c >= U'a' && c <= U'z') {
        std::string key(1, static_cast<char>(c));
        if (shift) return shifted(std::move(key));
        return C64Keys{std::move(key)};
    }
    // From here on the flag is ignored: the character already reflects PC Shift, and adding
    // left_shift for it would type another symbol.
    if (c >= U'0' && c <= U'9') return C64Keys{std::string(1, static_cast<char>(c))};
    for (const CharKeys& entry : kCharKeys) {
        if (entry.c != c) continue;
        if (entry.shift) return shifted(std::string(entry.key));
        return C64Keys{std::string(entry.key)};
    }
    return keyboard_glyph_to_keys(c);
}

C64Keys keyboard_add_modifiers(C64Keys keys, bool ctrl, bool alt, bool altgr_text) {
    // AltGr arrives as Ctrl plus Alt; an '@' typed that way must stay {"at"} and not turn into a
    // combination with ctrl and commodore.
    if (altgr_text && ctrl && alt) return keys;
    if (ctrl) keys.insert(keys.begin(), "ctrl");
    // Inserted last so that it lands first: "a" with both held becomes commodore, ctrl, a.
    if (alt) keys.insert(keys.begin(), "commodore");
    return keys;
}

std::optional<C64Keys> keyboard_fixed_key(Key key, bool shift) {
    const auto with_shift = [shift](std::string name) { return shift ? shifted(std::move(name)) : C64Keys{name}; };
    switch (key) {
        case Key::F1: return with_shift("f1");
        // The C64 has f2 only as shifted f1, so F2 carries left_shift whether or not PC Shift is
        // held, and Shift+F1 gives the same list.
        case Key::F2: return shifted("f1");
        case Key::F3: return with_shift("f3");
        case Key::F4: return shifted("f3");
        case Key::F5: return with_shift("f5");
        case Key::F6: return shifted("f5");
        case Key::F7: return with_shift("f7");
        case Key::F8: return shifted("f7");
        case Key::F9: return with_shift("run_stop");
        case Key::Enter: return with_shift("return");
        case Key::Backspace:
        case Key::Delete: return with_shift("inst_del");
        case Key::Insert: return shifted("inst_del");
        case Key::Home: return with_shift("clr_home");
        case Key::Right: return with_shift("cursor_left_right");
        case Key::Left: return shifted("cursor_left_right");
        case Key::Down: return with_shift("cursor_up_down");
        case Key::Up: return shifted("cursor_up_down");
        default: return std::nullopt;
    }
}

std::optional<char32_t> keyboard_key_char(Key key) {
    // Needs Key::A to Key::Z to be consecutive: Key::C gives 'A' + 2, which is 'C'. The capital
    // does not imply SHIFT, as keyboard_char_to_keys folds it.
    if (key >= Key::A && key <= Key::Z) return U'A' + (static_cast<char32_t>(key) - static_cast<char32_t>(Key::A));
    if (key >= Key::Num0 && key <= Key::Num9) {
        return U'0' + (static_cast<char32_t>(key) - static_cast<char32_t>(Key::Num0));
    }
    switch (key) {
        case Key::Space: return U' ';
        case Key::Minus: return U'-';
        case Key::Quote: return U'\'';
        case Key::Colon: return U':';
        case Key::Comma: return U',';
        case Key::Backslash: return U'\\';
        case Key::Slash: return U'/';
        case Key::Pipe: return U'|';
        case Key::Questionmark: return U'?';
        case Key::Exclamationmark: return U'!';
        case Key::OpenBracket: return U'[';
        case Key::CloseBracket: return U']';
        case Key::OpenCurlyBracket: return U'{';
        case Key::CloseCurlyBracket: return U'}';
        case Key::Backtick: return U'`';
        case Key::Period: return U'.';
        case Key::Plus: return U'+';
        case Key::Equals: return U'=';
        case Key::Semicolon: return U';';
        default: return std::nullopt;
    }
}

std::optional<char32_t> text_single_char(std::string_view text) {
    std::size_t pos = 0;
    const auto c = next_code_point(text, pos);
    // The first character must use up the whole text: "ab" leaves pos at 1 of 2 and gives none.
    if (!c || pos != text.size()) return std::nullopt;
    return c;
}

std::optional<char32_t> keyboard_key_cap_glyph(const std::vector<std::string>& latched, std::string_view key) {
    const auto has = [&latched](std::string_view name) {
        return std::find(latched.begin(), latched.end(), name) != latched.end();
    };
    if (has("ctrl")) return std::nullopt;
    // A latched shift_lock counts as shift here; commodore is passed on beside it, so
    // petscii_key_glyph decides when both are latched.
    const bool shift = has("left_shift") || has("right_shift") || has("shift_lock");
    return petscii_key_glyph(key, shift, has("commodore"));
}

}  // namespace varnwick
