#pragma once
// The keys a shortcut can name and the chords made of them. Codes, stored
// names and display names are fixed: chords are written into the settings
// file by stored name, so neither the order nor the names may change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

enum class Key : std::uint8_t {
    Down,
    Left,
    Right,
    Up,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Copy,
    Cut,
    Paste,
    Colon,
    Comma,
    Backslash,
    Slash,
    Pipe,
    Questionmark,
    Exclamationmark,
    OpenBracket,
    CloseBracket,
    OpenCurlyBracket,
    CloseCurlyBracket,
    Backtick,
    Minus,
    Period,
    Plus,
    Equals,
    Semicolon,
    Quote,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    F25,
    F26,
    F27,
    F28,
    F29,
    F30,
    F31,
    F32,
    F33,
    F34,
    F35,
    BrowserBack,
    BrowserForward,
    BrowserRefresh,
    BrowserSearch,
    BrowserHome,
    BrowserFavorites,
    BrowserStop,
    MediaPlayPause,
    MediaTrackNext,
    MediaTrackPrevious,
    MediaStop,
    AudioVolumeMute,
    AudioVolumeDown,
    AudioVolumeUp,
    LaunchMail,
    LaunchApp1,
    LaunchApp2,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    IntlBackslash,
    CapsLock,
    NumLock,
    ScrollLock,
    PrintScreen,
    Pause,
    Menu,
    Fn,
    Eject,
    Help,
    Power,
    Sleep,
    Clear,
    // Not a key: the absent physical key of a key event.
    None = 145,
};

inline constexpr int key_count = 145;

inline constexpr std::uint8_t key_code(Key k) { return static_cast<std::uint8_t>(k); }
// The key with that code, or nothing for codes past the list.
std::optional<Key> key_from_code(int code);

// The name written to the settings file ("Down", "PageUp", "F5", "A").
std::string_view key_stored_name(Key k);
// The name shown to the user ("↓", "PgUp", "Del"); the stored name for most keys.
std::string_view key_display_name(Key k);
// A key name as a user or the settings file writes it: stored names, single
// characters (letters in either case), common aliases ("ArrowDown", "Return"),
// then the display names. Matching is exact apart from single letters.
std::optional<Key> key_from_name(std::string_view name);

// True for F{first} … F{last}.
inline bool is_function_key(Key k, int first, int last) {
    const int c = key_code(k);
    return c >= key_code(Key::F1) + first - 1 && c <= key_code(Key::F1) + last - 1;
}

struct KeyChord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    Key key = Key::None;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

inline constexpr KeyChord chord(Key k) { return KeyChord{false, false, false, k}; }
inline constexpr KeyChord ctrl(Key k) { return KeyChord{true, false, false, k}; }
inline constexpr KeyChord alt(Key k) { return KeyChord{false, true, false, k}; }
inline constexpr KeyChord shift(Key k) { return KeyChord{false, false, true, k}; }
inline constexpr KeyChord ctrl_shift(Key k) { return KeyChord{true, false, true, k}; }
inline constexpr KeyChord ctrl_alt(Key k) { return KeyChord{true, true, false, k}; }

// Shift, Control, Alt or Super, left or right: a key that alone runs nothing.
bool is_modifier_key(Key k);

// "Ctrl+Alt+Shift+" prefixes in that order, then the display name: "Alt+↑".
std::string chord_text(const KeyChord& c);
// The same prefixes with the stored name: "Alt+Up", "Shift+Delete".
std::string chord_storage_text(const KeyChord& c);
// Parts split at "+" and trimmed; "ctrl"/"cmd", "alt", "shift" in any letter
// case; the last key name counts. Empty parts or no key make it invalid.
std::optional<KeyChord> parse_chord(std::string_view text);

}  // namespace varnwick
