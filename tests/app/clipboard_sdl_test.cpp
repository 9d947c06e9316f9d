// The file clipboard beside the window toolkit's own text clipboard on one
// X display: the connection is found through the window, and text and file
// lists take the clipboard from each other cleanly.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/language.hpp"
#include "infra/clipboard.hpp"
#include "infra/clipboard_x11_display.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"

// Last: the window-system header brings Xlib's macros (None, Status), which
// clash with names above.
#include <SDL_syswm.h>
#undef None
#undef Status

using namespace varnwick;

TEST(ClipboardWithToolkit, TextAndFileListsReplaceEachOther) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no X server (Xvfb) can be started";
    const char* old_display = std::getenv("DISPLAY");
    std::string saved = old_display ? old_display : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    // A bus address where none listens: the toolkit would otherwise start a
    // session bus for the display, writing into HOME and XDG_RUNTIME_DIR.
    test::TempFolder scratch("sdlclip");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch / "no-bus")).c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("clip", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    std::string name = platform::x11_display_name(info.info.x11.display);
    EXPECT_EQ(name, server.display());
    auto clip = platform::X11Clipboard::open("", info.info.x11.display);
    ASSERT_TRUE(clip) << test::english(clip.error());

    ASSERT_TRUE(clipboard_put_files(**clip, {"/tmp/a"}, false));
    ASSERT_EQ(SDL_SetClipboardText("plain text"), 0);
    // The toolkit sends its requests when its events are pumped, as every frame does.
    for (int i = 0; i < 300 && (*clip)->owns(); ++i) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE((*clip)->owns());
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "plain text");
    SDL_free(text);
    // The toolkit holds the text; it is not asked (it could answer only
    // from this very thread) and the clipboard simply holds no files.
    auto none = clipboard_get_files(**clip);
    ASSERT_FALSE(none);
    EXPECT_EQ(test::english(none.error()), "There are no files on the clipboard");

    ASSERT_TRUE(clipboard_put_files(**clip, {"/tmp/b"}, true));
    auto files = clipboard_get_files(**clip);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->paths, std::vector<std::string>{"/tmp/b"});
    EXPECT_TRUE(files->cut);

    clip->reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (old_display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
