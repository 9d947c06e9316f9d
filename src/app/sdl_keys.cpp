/*
 * Translates between the program's Key values and SDL's scancodes and keycodes, in both
 * directions. Letters, and digits on the keycode side, are computed as an offset from the first of
 * their run, so Key::A to Key::Z and Key::Num0 to Key::Num9 must stay consecutive. Other keys are
 * looked up in two constant tables, searched from the top, and a small switch. Each keycode
 * function falls back on its scancode counterpart for keys that type no character. There is no
 * state, so the functions can be called in any order.
 */
#include "app/sdl_keys.hpp"

namespace varnwick {
namespace {

// One pair serves both lookups, by scancode and by key. Letters have no entries, because both
// scancode functions compute them before they reach the table.
struct ScancodeKey {
    SDL_Scancode scancode;
    Key key;
};

// First entry wins when a key has several scancodes.
constexpr ScancodeKey kScancodes[] = {
    {SDL_SCANCODE_DOWN, Key::Down},
    {SDL_SCANCODE_LEFT, Key::Left},
    {SDL_SCANCODE_RIGHT, Key::Right},
    {SDL_SCANCODE_UP, Key::Up},
    {SDL_SCANCODE_ESCAPE, Key::Escape},
    {SDL_SCANCODE_TAB, Key::Tab},
    {SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDL_SCANCODE_RETURN, Key::Enter},
    {SDL_SCANCODE_KP_ENTER, Key::Enter},
    {SDL_SCANCODE_RETURN2, Key::Enter},
    {SDL_SCANCODE_SPACE, Key::Space},
    {SDL_SCANCODE_INSERT, Key::Insert},
    {SDL_SCANCODE_DELETE, Key::Delete},
    {SDL_SCANCODE_HOME, Key::Home},
    {SDL_SCANCODE_END, Key::End},
    {SDL_SCANCODE_PAGEUP, Key::PageUp},
    {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDL_SCANCODE_COPY, Key::Copy},
    {SDL_SCANCODE_CUT, Key::Cut},
    {SDL_SCANCODE_PASTE, Key::Paste},
    {SDL_SCANCODE_COMMA, Key::Comma},
    {SDL_SCANCODE_BACKSLASH, Key::Backslash},
    {SDL_SCANCODE_SLASH, Key::Slash},
    {SDL_SCANCODE_LEFTBRACKET, Key::OpenBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key::CloseBracket},
    {SDL_SCANCODE_GRAVE, Key::Backtick},
    {SDL_SCANCODE_MINUS, Key::Minus},
    {SDL_SCANCODE_PERIOD, Key::Period},
    {SDL_SCANCODE_EQUALS, Key::Equals},
    {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key::Quote},
    {SDL_SCANCODE_0, Key::Num0},
    {SDL_SCANCODE_1, Key::Num1},
    {SDL_SCANCODE_2, Key::Num2},
    {SDL_SCANCODE_3, Key::Num3},
    {SDL_SCANCODE_4, Key::Num4},
    {SDL_SCANCODE_5, Key::Num5},
    {SDL_SCANCODE_6, Key::Num6},
    {SDL_SCANCODE_7, Key::Num7},
    {SDL_SCANCODE_8, Key::Num8},
    {SDL_SCANCODE_9, Key::Num9},
    {SDL_SCANCODE_F1, Key::F1},
    {SDL_SCANCODE_F2, Key::F2},
    {SDL_SCANCODE_F3, Key::F3},
    {SDL_SCANCODE_F4, Key::F4},
    {SDL_SCANCODE_F5, Key::F5},
    {SDL_SCANCODE_F6, Key::F6},
    {SDL_SCANCODE_F7, Key::F7},
    {SDL_SCANCODE_F8, Key::F8},
    {SDL_SCANCODE_F9, Key::F9},
    {SDL_SCANCODE_F10, Key::F10},
    {SDL_SCANCODE_F11, Key::F11},
    {SDL_SCANCODE_F12, Key::F12},
    {SDL_SCANCODE_F13, Key::F13},
    {SDL_SCANCODE_F14, Key::F14},
    {SDL_SCANCODE_F15, Key::F15},
    {SDL_SCANCODE_F16, Key::F16},
    {SDL_SCANCODE_F17, Key::F17},
    {SDL_SCANCODE_F18, Key::F18},
    {SDL_SCANCODE_F19, Key::F19},
    {SDL_SCANCODE_F20, Key::F20},
    {SDL_SCANCODE_F21, Key::F21},
    {SDL_SCANCODE_F22, Key::F22},
    {SDL_SCANCODE_F23, Key::F23},
    {SDL_SCANCODE_F24, Key::F24},
    {SDL_SCANCODE_AC_BACK, Key::BrowserBack},
    {SDL_SCANCODE_AC_FORWARD, Key::BrowserForward},
    {SDL_SCANCODE_AC_REFRESH, Key::BrowserRefresh},
    {SDL_SCANCODE_AC_SEARCH, Key::BrowserSearch},
    {SDL_SCANCODE_AC_HOME, Key::BrowserHome},
    {SDL_SCANCODE_AC_BOOKMARKS, Key::BrowserFavorites},
    {SDL_SCANCODE_AC_STOP, Key::BrowserStop},
    {SDL_SCANCODE_AUDIOPLAY, Key::MediaPlayPause},
    {SDL_SCANCODE_AUDIONEXT, Key::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, Key::MediaTrackPrevious},
    {SDL_SCANCODE_AUDIOSTOP, Key::MediaStop},
    {SDL_SCANCODE_AUDIOMUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_MUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEDOWN, Key::AudioVolumeDown},
    {SDL_SCANCODE_VOLUMEUP, Key::AudioVolumeUp},
    {SDL_SCANCODE_MAIL, Key::LaunchMail},
    {SDL_SCANCODE_APP1, Key::LaunchApp1},
    {SDL_SCANCODE_APP2, Key::LaunchApp2},
    {SDL_SCANCODE_LSHIFT, Key::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, Key::ShiftRight},
    {SDL_SCANCODE_LCTRL, Key::ControlLeft},
    {SDL_SCANCODE_RCTRL, Key::ControlRight},
    {SDL_SCANCODE_LALT, Key::AltLeft},
    {SDL_SCANCODE_RALT, Key::AltRight},
    {SDL_SCANCODE_LGUI, Key::SuperLeft},
    {SDL_SCANCODE_RGUI, Key::SuperRight},
    {SDL_SCANCODE_NONUSBACKSLASH, Key::IntlBackslash},
    {SDL_SCANCODE_CAPSLOCK, Key::CapsLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, Key::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, Key::ScrollLock},
    {SDL_SCANCODE_PRINTSCREEN, Key::PrintScreen},
    {SDL_SCANCODE_PAUSE, Key::Pause},
    {SDL_SCANCODE_APPLICATION, Key::Menu},
    {SDL_SCANCODE_MENU, Key::Menu},
    {SDL_SCANCODE_EJECT, Key::Eject},
    {SDL_SCANCODE_HELP, Key::Help},
    {SDL_SCANCODE_POWER, Key::Power},
    {SDL_SCANCODE_SLEEP, Key::Sleep},
    {SDL_SCANCODE_CLEAR, Key::Clear},
};

// Keys whose logical code is the character they type.
struct CharKey {
    // Compared directly with an SDL_Keycode, which for a printable key is the character's own
    // code. Keep to ASCII: where char is signed, a higher value would turn negative and never
    // match.
    char c;
    Key key;
};

// Letters and digits are left out because the keycode functions handle them as ranges first.
// Characters such as ':' or '?' appear here but not in kScancodes: they have a keycode of their
// own but no physical key.
constexpr CharKey kCharacters[] = {
    {':', Key::Colon},
    {',', Key::Comma},
    {'\\', Key::Backslash},
    {'/', Key::Slash},
    {'|', Key::Pipe},
    {'?', Key::Questionmark},
    {'!', Key::Exclamationmark},
    {'[', Key::OpenBracket},
    {']', Key::CloseBracket},
    {'{', Key::OpenCurlyBracket},
    {'}', Key::CloseCurlyBracket},
    {'`', Key::Backtick},
    {'-', Key::Minus},
    {'.', Key::Period},
    {'+', Key::Plus},
    {'=', Key::Equals},
    {';', Key::Semicolon},
    {'\'', Key::Quote},
};

}  // namespace

// Looks a key up by its position, whatever the keyboard layout makes it type.
std::optional<Key> key_from_sdl_scancode(SDL_Scancode scancode) {
    // SDL numbers the letter scancodes in alphabetical order, so SDL_SCANCODE_C, two after A,
    // gives the Key two after Key::A.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<Key>(key_code(Key::A) + (scancode - SDL_SCANCODE_A));
    }
    // Digits go through the table too: SDL puts the scancode of 0 after that of 9, so an offset
    // from 0 would give wrong keys.
    for (const auto& e : kScancodes) {
        if (e.scancode == scancode) return e.key;
    }
    // Reached by scancodes without an entry, such as the keypad digits.
    return std::nullopt;
}

// Tries the character ranges first, then the character table, then the named control keys, and
// last the scancode carried inside the keycode.
std::optional<Key> key_from_sdl_keycode(SDL_Keycode keycode) {
    // Both letter cases lead to the same key: 'c' and 'C' each give Key::A + 2. Shift is not part
    // of the result.
    if (keycode >= 'a' && keycode <= 'z') return static_cast<Key>(key_code(Key::A) + (keycode - 'a'));
    if (keycode >= 'A' && keycode <= 'Z') return static_cast<Key>(key_code(Key::A) + (keycode - 'A'));
    if (keycode >= '0' && keycode <= '9') return static_cast<Key>(key_code(Key::Num0) + (keycode - '0'));
    for (const auto& e : kCharacters) {
        if (keycode == e.c) return e.key;
    }
    // SDL gives these keys plain ASCII control codes or the space, without the scancode bit, so
    // the fallback further down would not recognise them.
    switch (keycode) {
        case SDLK_RETURN:
            return Key::Enter;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_DELETE:
            return Key::Delete;
        default:
            break;
    }
    // Keys without a character carry their scancode.
    if ((keycode & SDLK_SCANCODE_MASK) != 0) {
        // Clearing the mask bit leaves the scancode: SDLK_F1 becomes SDL_SCANCODE_F1 and so
        // Key::F1, and the keypad's Enter becomes Key::Enter.
        return key_from_sdl_scancode(static_cast<SDL_Scancode>(keycode & ~SDLK_SCANCODE_MASK));
    }
    return std::nullopt;  // a character of another layout: the physical key decides
}

// Inverse of key_from_sdl_scancode, except that a key with several scancodes yields the one listed
// first: Key::Enter gives SDL_SCANCODE_RETURN and not the keypad's, Key::Menu gives
// SDL_SCANCODE_APPLICATION.
SDL_Scancode sdl_scancode_of(Key key) {
    if (key >= Key::A && key <= Key::Z) {
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key_code(key) - key_code(Key::A)));
    }
    for (const auto& e : kScancodes) {
        if (e.key == key) return e.scancode;
    }
    // Also the answer for keys that exist only as characters, such as Key::Colon or Key::Pipe.
    return SDL_SCANCODE_UNKNOWN;
}

// Inverse of key_from_sdl_keycode, with its steps in the same order.
SDL_Keycode sdl_keycode_of(Key key) {
    // SDL names letter keys by their lower-case character, so a key that came from 'A' goes back
    // as 'a'.
    if (key >= Key::A && key <= Key::Z) return 'a' + (key_code(key) - key_code(Key::A));
    if (key >= Key::Num0 && key <= Key::Num9) return '0' + (key_code(key) - key_code(Key::Num0));
    for (const auto& e : kCharacters) {
        if (e.key == key) return e.c;
    }
    // These must be caught before the scancode fallback, which would set the mask bit and produce
    // a value different from SDLK_RETURN and the others.
    switch (key) {
        case Key::Enter:
            return SDLK_RETURN;
        case Key::Escape:
            return SDLK_ESCAPE;
        case Key::Backspace:
            return SDLK_BACKSPACE;
        case Key::Tab:
            return SDLK_TAB;
        case Key::Space:
            return SDLK_SPACE;
        case Key::Delete:
            return SDLK_DELETE;
        default:
            break;
    }
    const SDL_Scancode sc = sdl_scancode_of(key);
    // Unknown needs its own test: converting scancode 0 would yield the bare mask bit, which is
    // not SDLK_UNKNOWN.
    return sc == SDL_SCANCODE_UNKNOWN ? SDLK_UNKNOWN : SDL_SCANCODE_TO_KEYCODE(sc);
}

}  // namespace varnwick
