/*
 * Checks the conversion between the program's Key values and SDL's scancodes and keycodes. One
 * test sends each key to SDL's values and back, one starts from SDL's own key names, and one
 * starts from the keycodes that typed characters give. The round trip alone would pass if both
 * directions were wrong in the same way, so the other two compare against fixed pairs.
 */
#include <gtest/gtest.h>

#include "app/sdl_keys.hpp"

using namespace varnwick;

// Relies on each code from 0 up to key_count naming a key. A key without an SDL value is skipped,
// not failed.
TEST(KeysSdl, EveryKeySdlHasMapsBothWays) {
    int physical = 0;
    for (int code = 0; code < key_count; ++code) {
        const Key k = *key_from_code(code);
        const SDL_Scancode sc = sdl_scancode_of(k);
        if (sc != SDL_SCANCODE_UNKNOWN) {
            ++physical;
            EXPECT_EQ(key_from_sdl_scancode(sc), k) << key_stored_name(k);
        }
        const SDL_Keycode kc = sdl_keycode_of(k);
        if (kc != SDLK_UNKNOWN) {
            EXPECT_EQ(key_from_sdl_keycode(kc), k) << key_stored_name(k);
        }
    }
    // Without this floor the loop would also pass if no key had a scancode, as it would then
    // compare nothing.
    EXPECT_GT(physical, 100);
}

TEST(KeysSdl, AgreesWithSdlNames) {
    struct Case {
        const char* sdl_name;
        Key key;
    };
    // Return and Keypad Enter both give Key::Enter, so several scancodes may share one key.
    const Case cases[] = {
        {"F13", Key::F13},
        {"F24", Key::F24},
        {"Down", Key::Down},
        {"Return", Key::Enter},
        {"Keypad Enter", Key::Enter},
        {"PageDown", Key::PageDown},
        {"Delete", Key::Delete},
        {"M", Key::M},
        {"0", Key::Num0},
        {"[", Key::OpenBracket},
        {"`", Key::Backtick},
        {"Left Shift", Key::ShiftLeft},
        {"Right GUI", Key::SuperRight},
        {"Menu", Key::Menu},
        {"AC Back", Key::BrowserBack},
        {"PrintScreen", Key::PrintScreen},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_from_sdl_scancode(SDL_GetScancodeFromName(c.sdl_name)), c.key) << c.sdl_name;
    }
}

TEST(KeysSdl, LogicalKeysFollowTheTypedCharacter) {
    struct Case {
        SDL_Keycode keycode;
        std::optional<Key> key;
    };
    // Both cases of a letter give one key, while a character without a key, such as ф, gives no
    // value.
    const Case cases[] = {
        {'q', Key::Q},
        {'Q', Key::Q},
        {'?', Key::Questionmark},
        {'|', Key::Pipe},
        {'{', Key::OpenCurlyBracket},
        {SDLK_RETURN, Key::Enter},
        {SDLK_KP_ENTER, Key::Enter},
        {SDLK_F5, Key::F5},
        {SDLK_LEFT, Key::Left},
        {0x444 /* ф */, std::nullopt},
        {SDLK_UNKNOWN, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_from_sdl_keycode(c.keycode), c.key) << c.keycode;
    // Keys SDL cannot produce still have their names but no SDL value.
    for (const Key k : {Key::F25, Key::F35, Key::Fn}) {
        EXPECT_EQ(sdl_scancode_of(k), SDL_SCANCODE_UNKNOWN) << key_stored_name(k);
        EXPECT_EQ(sdl_keycode_of(k), SDLK_UNKNOWN) << key_stored_name(k);
    }
}
