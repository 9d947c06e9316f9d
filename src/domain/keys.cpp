/*
 * Translates keys and chords to and from text. One table, indexed by key code, supplies the stored
 * names; smaller tables add punctuation, aliases and display names. Writing a chord joins its
 * modifier prefixes to a key name, and parsing splits at each plus sign and looks up whatever is
 * not a modifier. Text from either writer can be parsed back as long as the chord has a real key,
 * because no key is written as a bare plus sign.
 */
#include "domain/keys.hpp"

#include <array>
#include <string>
#include <vector>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// The position is the key code, so this list must follow the order of Key exactly: entry 46 is "A"
// because Key::A is 46. Leaving a name out would still compile, shift the later names and leave an
// empty one at the end.
constexpr std::array<std::string_view, key_count> kStoredNames = {
    "Down",
    "Left",
    "Right",
    "Up",
    "Escape",
    "Tab",
    "Backspace",
    "Enter",
    "Space",
    "Insert",
    "Delete",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Copy",
    "Cut",
    "Paste",
    "Colon",
    "Comma",
    "Backslash",
    "Slash",
    "Pipe",
    "Questionmark",
    "Exclamationmark",
    "OpenBracket",
    "CloseBracket",
    "OpenCurlyBracket",
    "CloseCurlyBracket",
    "Backtick",
    "Minus",
    "Period",
    "Plus",
    "Equals",
    "Semicolon",
    "Quote",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "F25",
    "F26",
    "F27",
    "F28",
    "F29",
    "F30",
    "F31",
    "F32",
    "F33",
    "F34",
    "F35",
    "BrowserBack",
    "BrowserForward",
    "BrowserRefresh",
    "BrowserSearch",
    "BrowserHome",
    "BrowserFavorites",
    "BrowserStop",
    "MediaPlayPause",
    "MediaTrackNext",
    "MediaTrackPrevious",
    "MediaStop",
    "AudioVolumeMute",
    "AudioVolumeDown",
    "AudioVolumeUp",
    "LaunchMail",
    "LaunchApp1",
    "LaunchApp2",
    "ShiftLeft",
    "ShiftRight",
    "ControlLeft",
    "ControlRight",
    "AltLeft",
    "AltRight",
    "SuperLeft",
    "SuperRight",
    "IntlBackslash",
    "CapsLock",
    "NumLock",
    "ScrollLock",
    "PrintScreen",
    "Pause",
    "Menu",
    "Fn",
    "Eject",
    "Help",
    "Power",
    "Sleep",
    "Clear",
};

struct Alias {
    std::string_view name;
    Key key;
};

// Single characters of the punctuation keys.
constexpr Alias kPunctuation[] = {
    {":", Key::Colon},
    {",", Key::Comma},
    {"\\", Key::Backslash},
    {"/", Key::Slash},
    {"|", Key::Pipe},
    {"?", Key::Questionmark},
    {"!", Key::Exclamationmark},
    {"[", Key::OpenBracket},
    {"]", Key::CloseBracket},
    {"{", Key::OpenCurlyBracket},
    {"}", Key::CloseCurlyBracket},
    {"`", Key::Backtick},
    {"-", Key::Minus},
    {".", Key::Period},
    {"+", Key::Plus},
    {"=", Key::Equals},
    {";", Key::Semicolon},
    {"'", Key::Quote},
};

// Further spellings people and other programs use for the same keys.
constexpr Alias kAliases[] = {
    {"ArrowDown", Key::Down}, {"ArrowLeft", Key::Left}, {"ArrowRight", Key::Right},   {"ArrowUp", Key::Up},
    {"Esc", Key::Escape},     {"Return", Key::Enter},   {"Backquote", Key::Backtick}, {"Grave", Key::Backtick},
    {"Digit0", Key::Num0},    {"Digit1", Key::Num1},    {"Digit2", Key::Num2},        {"Digit3", Key::Num3},
    {"Digit4", Key::Num4},    {"Digit5", Key::Num5},    {"Digit6", Key::Num6},        {"Digit7", Key::Num7},
    {"Digit8", Key::Num8},    {"Digit9", Key::Num9},
};

// Display names that differ from the stored ones.
constexpr Alias kDisplay[] = {
    {"↓", Key::Down},     {"←", Key::Left},     {"→", Key::Right},     {"↑", Key::Up},          {"Esc", Key::Escape},
    {"Ins", Key::Insert}, {"Del", Key::Delete}, {"PgUp", Key::PageUp}, {"PgDn", Key::PageDown},
};

// The order is fixed whatever order the user typed, so equal chords give equal text:
// "shift+ctrl+A" is written back as "Ctrl+Shift+A".
std::string chord_prefix(const KeyChord& c) {
    std::string out;
    if (c.ctrl) out += "Ctrl+";
    if (c.alt) out += "Alt+";
    if (c.shift) out += "Shift+";
    return out;
}

}  // namespace

// Refuses 145 as well, so Key::None cannot come out of a numeric code.
std::optional<Key> key_from_code(int code) {
    if (code < 0 || code >= key_count) return std::nullopt;
    return static_cast<Key>(code);
}

// Key::None lies one past the table and gives an empty name.
std::string_view key_stored_name(Key k) {
    const int c = key_code(k);
    return c < key_count ? kStoredNames[static_cast<std::size_t>(c)] : std::string_view{};
}

// Each special name here needs its twin in kDisplay, or key_from_name could not read the shown
// text back.
std::string_view key_display_name(Key k) {
    switch (k) {
        case Key::Down:
            return "↓";
        case Key::Left:
            return "←";
        case Key::Right:
            return "→";
        case Key::Up:
            return "↑";
        case Key::Escape:
            return "Esc";
        case Key::Insert:
            return "Ins";
        case Key::Delete:
            return "Del";
        case Key::PageUp:
            return "PgUp";
        case Key::PageDown:
            return "PgDn";
        default:
            return key_stored_name(k);
    }
}

// Stored names are tried first, so a later table cannot take over a name that the settings file
// uses. An empty name matches nothing.
std::optional<Key> key_from_name(std::string_view name) {
    for (int i = 0; i < key_count; ++i) {
        if (kStoredNames[static_cast<std::size_t>(i)] == name) return static_cast<Key>(i);
    }
    if (name.size() == 1) {
        const char c = name[0];
        // Relies on A to Z having consecutive codes: 'c' gives 46 + 2 = 48, which is Key::C.
        // Capital letters were already found among the stored names.
        if (c >= 'a' && c <= 'z') return static_cast<Key>(key_code(Key::A) + (c - 'a'));
        for (const auto& a : kPunctuation) {
            if (a.name == name) return a.key;
        }
    }
    for (const auto& a : kAliases) {
        if (a.name == name) return a.key;
    }
    for (const auto& a : kDisplay) {
        if (a.name == name) return a.key;
    }
    return std::nullopt;
}

// For display; it differs from the stored form only for keys with a special display name, as in
// "Ctrl+Del" against "Ctrl+Delete".
std::string chord_text(const KeyChord& c) { return chord_prefix(c) + std::string(key_display_name(c.key)); }

// A chord whose key is Key::None yields only its prefixes, such as "Ctrl+", and parse_chord
// rejects that.
std::string chord_storage_text(const KeyChord& c) { return chord_prefix(c) + std::string(key_stored_name(c.key)); }

// Modifiers may come in any order, repeat, or follow the key. "Ctrl + A + B" is accepted and gives
// Ctrl+B, since each key name replaces the one before.
std::optional<KeyChord> parse_chord(std::string_view text) {
    KeyChord out;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view part = trim_unicode_space(
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        // Also catches empty text and a plus sign at either end. "Ctrl++" is therefore invalid,
        // and the plus key has to be written "Ctrl+Plus".
        if (part.empty()) return std::nullopt;
        const std::string lower = ascii_lower(part);
        if (lower == "ctrl" || lower == "cmd") {
            out.ctrl = true;
        } else if (lower == "alt") {
            out.alt = true;
        } else if (lower == "shift") {
            out.shift = true;
        } else {
            // Looks up the part as typed, not the lowered copy, because longer key names are
            // case-sensitive: "CTRL+Delete" parses and "ctrl+delete" does not.
            const auto key = key_from_name(part);
            if (!key) return std::nullopt;
            out.key = *key;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, such as "Ctrl+Shift", do not make a chord. The flag is needed because
    // out.key still holds Key::None then.
    if (!have_key) return std::nullopt;
    return out;
}

// Lock keys, Fn and Key::None are not modifiers here. The Super keys are, although KeyChord has no
// flag for them.
bool is_modifier_key(Key k) {
    switch (k) {
        case Key::ShiftLeft:
        case Key::ShiftRight:
        case Key::ControlLeft:
        case Key::ControlRight:
        case Key::AltLeft:
        case Key::AltRight:
        case Key::SuperLeft:
        case Key::SuperRight: return true;
        default: return false;
    }
}

}  // namespace varnwick
