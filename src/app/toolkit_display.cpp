/*
 * Asks SDL for the X11 handles behind the window whose GL context is current; the answer is null
 * or 0 without such a window or outside X11.
 */
#include "app/toolkit_display.hpp"

#include <SDL.h>
// Kept in this file alone: Xlib's macros (None, Status) clash with our names.
#include <SDL_syswm.h>

namespace varnwick {

void* toolkit_x11_display() {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return nullptr;
    SDL_SysWMinfo info;
    // SDL reads this version to learn which struct layout the caller was built with, so it must be
    // set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
#else
    return nullptr;
#endif
}

unsigned long toolkit_x11_window() {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
#else
    return 0;
#endif
}

}  // namespace varnwick
