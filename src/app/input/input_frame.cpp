#include "app/input/input_frame.hpp"

#include <SDL.h>

namespace varnwick {
namespace {

Modifiers modifiers_of(Uint16 mod) {
  Modifiers m;
  m.alt = (mod & KMOD_ALT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  // The platform command key of this host is Ctrl (Super belongs to the desktop).
  m.command = m.ctrl;
  return m;
}

// Physical keys are named after the US layout.
SDL_Keycode us_keycode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return SDLK_a + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return SDLK_1 + (sc - SDL_SCANCODE_1);
  switch (sc) {
    case SDL_SCANCODE_0: return SDLK_0;
    case SDL_SCANCODE_MINUS: return SDLK_MINUS;
    case SDL_SCANCODE_EQUALS: return SDLK_EQUALS;
    case SDL_SCANCODE_LEFTBRACKET: return SDLK_LEFTBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET: return SDLK_RIGHTBRACKET;
    case SDL_SCANCODE_BACKSLASH: return SDLK_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON: return SDLK_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE: return SDLK_QUOTE;
    case SDL_SCANCODE_GRAVE: return SDLK_BACKQUOTE;
    case SDL_SCANCODE_COMMA: return SDLK_COMMA;
    case SDL_SCANCODE_PERIOD: return SDLK_PERIOD;
    case SDL_SCANCODE_SLASH: return SDLK_SLASH;
    case SDL_SCANCODE_NONUSBACKSLASH: return SDLK_UNKNOWN;
    default: return SDL_SCANCODE_TO_KEYCODE(sc);
  }
}

}  // namespace

Key key_from_sdl_keycode(int keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<Key>(key_code(Key::A) + (keycode - SDLK_a));
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<Key>(key_code(Key::Num0) + (keycode - SDLK_0));
  if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return static_cast<Key>(key_code(Key::Num1) + (keycode - SDLK_KP_1));
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return static_cast<Key>(key_code(Key::F1) + (keycode - SDLK_F1));
  if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return static_cast<Key>(key_code(Key::F13) + (keycode - SDLK_F13));
  switch (keycode) {
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_COPY: return Key::Copy;
    case SDLK_CUT: return Key::Cut;
    case SDLK_PASTE: return Key::Paste;
    case SDLK_COLON: return Key::Colon;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SLASH:
    case SDLK_KP_DIVIDE: return Key::Slash;
    case '|': return Key::Pipe;
    case SDLK_QUESTION: return Key::Questionmark;
    case SDLK_EXCLAIM: return Key::Exclamationmark;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case '{': return Key::OpenCurlyBracket;
    case '}': return Key::CloseCurlyBracket;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD: return Key::Period;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS:
    case SDLK_KP_EQUALS: return Key::Equals;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_KP_0: return Key::Num0;
    case SDLK_AC_BACK: return Key::BrowserBack;
    case SDLK_AC_FORWARD: return Key::BrowserForward;
    case SDLK_AC_REFRESH: return Key::BrowserRefresh;
    case SDLK_AC_SEARCH: return Key::BrowserSearch;
    case SDLK_AC_HOME: return Key::BrowserHome;
    case SDLK_AC_BOOKMARKS: return Key::BrowserFavorites;
    case SDLK_AC_STOP: return Key::BrowserStop;
    case SDLK_AUDIOPLAY: return Key::MediaPlayPause;
    case SDLK_AUDIONEXT: return Key::MediaTrackNext;
    case SDLK_AUDIOPREV: return Key::MediaTrackPrevious;
    case SDLK_AUDIOSTOP: return Key::MediaStop;
    case SDLK_AUDIOMUTE: return Key::AudioVolumeMute;
    case SDLK_VOLUMEDOWN: return Key::AudioVolumeDown;
    case SDLK_VOLUMEUP: return Key::AudioVolumeUp;
    case SDLK_MAIL: return Key::LaunchMail;
    case SDLK_COMPUTER: return Key::LaunchApp1;
    case SDLK_CALCULATOR: return Key::LaunchApp2;
    case SDLK_LSHIFT: return Key::ShiftLeft;
    case SDLK_RSHIFT: return Key::ShiftRight;
    case SDLK_LCTRL: return Key::ControlLeft;
    case SDLK_RCTRL: return Key::ControlRight;
    case SDLK_LALT: return Key::AltLeft;
    case SDLK_RALT: return Key::AltRight;
    case SDLK_LGUI: return Key::SuperLeft;
    case SDLK_RGUI: return Key::SuperRight;
    case SDLK_CAPSLOCK: return Key::CapsLock;
    case SDLK_NUMLOCKCLEAR: return Key::NumLock;
    case SDLK_SCROLLLOCK: return Key::ScrollLock;
    case SDLK_PRINTSCREEN: return Key::PrintScreen;
    case SDLK_PAUSE: return Key::Pause;
    case SDLK_MENU:
    case SDLK_APPLICATION: return Key::Menu;
    case SDLK_EJECT: return Key::Eject;
    case SDLK_HELP: return Key::Help;
    case SDLK_POWER: return Key::Power;
    case SDLK_SLEEP: return Key::Sleep;
    case SDLK_CLEAR: return Key::Clear;
    default: return Key::None;
  }
}

Key key_from_sdl_scancode(int scancode) {
  if (scancode == SDL_SCANCODE_NONUSBACKSLASH) return Key::IntlBackslash;
  return key_from_sdl_keycode(us_keycode(static_cast<SDL_Scancode>(scancode)));
}

std::optional<ClipboardAction> clipboard_action_of(const KeyEvent& e) {
  if (!e.pressed) return std::nullopt;
  const bool command = e.mods.ctrl || e.mods.command;
  if (command && !e.mods.alt) {
    if (e.key == Key::C) return ClipboardAction::Copy;
    if (e.key == Key::X) return ClipboardAction::Cut;
    if (e.key == Key::V) return ClipboardAction::Paste;
  }
  if (e.mods.alt) return std::nullopt;
  if (e.key == Key::Insert && e.mods.ctrl && !e.mods.shift) return ClipboardAction::Copy;
  if (e.key == Key::Insert && e.mods.shift && !command) return ClipboardAction::Paste;
  if (e.key == Key::Delete && e.mods.shift && !command) return ClipboardAction::Cut;
  return std::nullopt;
}

void add_key_event(InputFrame& frame, const KeyEvent& e) {
  if (const auto action = clipboard_action_of(e)) {
    frame.events.emplace_back(ClipboardEvent{*action, e});
  } else {
    frame.events.emplace_back(e);
  }
  frame.held = e.mods;
}

void add_sdl_event(InputFrame& frame, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      KeyEvent e;
      e.key = key_from_sdl_keycode(event.key.keysym.sym);
      e.physical = key_from_sdl_scancode(event.key.keysym.scancode);
      e.pressed = event.type == SDL_KEYDOWN;
      e.repeat = event.key.repeat != 0;
      e.mods = modifiers_of(event.key.keysym.mod);
      if (e.key == Key::None && e.physical == Key::None) return;
      if (e.key == Key::None) e.key = e.physical;
      add_key_event(frame, e);
      break;
    }
    case SDL_TEXTINPUT:
      frame.events.emplace_back(TextEvent{event.text.text});
      break;
    case SDL_MOUSEMOTION:
      frame.events.emplace_back(PointerMoveEvent{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
      frame.pointer = PointerPos{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      PointerButton b;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: b = PointerButton::Primary; break;
        case SDL_BUTTON_RIGHT: b = PointerButton::Secondary; break;
        case SDL_BUTTON_MIDDLE: b = PointerButton::Middle; break;
        case SDL_BUTTON_X1: b = PointerButton::Back; break;
        case SDL_BUTTON_X2: b = PointerButton::Forward; break;
        default: return;
      }
      const float x = static_cast<float>(event.button.x), y = static_cast<float>(event.button.y);
      frame.events.emplace_back(PointerButtonEvent{b, event.type == SDL_MOUSEBUTTONDOWN, x, y});
      frame.pointer = PointerPos{x, y};
      break;
    }
    case SDL_MOUSEWHEEL:
      frame.events.emplace_back(WheelEvent{event.wheel.preciseX, event.wheel.preciseY});
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) frame.pointer.reset();
      break;
    default:
      break;
  }
}

Modifiers held_sdl_modifiers() { return modifiers_of(static_cast<Uint16>(SDL_GetModState())); }

}  // namespace varnwick
