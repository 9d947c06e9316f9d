#pragma once
// Our key list against SDL's keys: the logical key (SDL_Keycode, after the
// keyboard layout) and the physical key (SDL_Scancode, by its position on a
// US keyboard). Keys SDL cannot produce (F25–F35, Fn) have no SDL value.
#include <SDL2/SDL.h>

#include <optional>

#include "domain/keys.hpp"

namespace varnwick {

std::optional<Key> key_from_sdl_scancode(SDL_Scancode scancode);
std::optional<Key> key_from_sdl_keycode(SDL_Keycode keycode);

// SDL_SCANCODE_UNKNOWN / SDLK_UNKNOWN when SDL has no such key.
SDL_Scancode sdl_scancode_of(Key key);
SDL_Keycode sdl_keycode_of(Key key);

}  // namespace varnwick
