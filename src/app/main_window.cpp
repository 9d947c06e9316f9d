#include "app/main_window.hpp"

#include "app/gl_entry_points.hpp"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/app_logo.hpp"
#include "app/font_texture.hpp"
#include "app/fonts.hpp"
#include "app/frame_trace.hpp"
#include "app/input/imgui_feed.hpp"
#include "app/live/live_picture_paint.hpp"
#include "app/renderer_warm_up.hpp"
#include "app/toolkit_text.hpp"
#include "app/ui_renderer.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {

void RepaintSchedule::after(double now, double seconds) {
    const double at = now + std::max(0.0, seconds);
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

int RepaintSchedule::wait_ms(double now) const {
    if (asap_) return 0;
    if (!deadline_) return -1;
    const double left = *deadline_ - now;
    if (left <= 0) return 0;
    return static_cast<int>(std::ceil(left * 1000.0));
}

void RepaintSchedule::frame_started(double now) {
    asap_ = false;
    if (deadline_ && *deadline_ <= now) deadline_.reset();
}

namespace {

// The renderer's shaders are made ready once the window has shown itself for
// a while (not to weigh on start-up) and only when no frame is due soon.
constexpr double kWarmUpAfterStartS = 2.0;
constexpr int kLeastIdleToWarmMs = 100;

double clock_seconds() {
    static const Uint64 freq = SDL_GetPerformanceFrequency();
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(freq);
}

class SdlWindowControl final : public WindowControl {
public:
    SdlWindowControl(SDL_Window* window, Uint32 wake_event) : window_(window), wake_event_(wake_event) {
        notifier_.attach([type = wake_event_] {
            SDL_Event e{};
            e.type = type;
            SDL_PushEvent(&e);
        });
    }
    ~SdlWindowControl() override { notifier_.unhook(); }

    double now() const override { return clock_seconds(); }
    void repaint() override { schedule_.asap(); }
    void repaint_after(double seconds) override { schedule_.after(now(), seconds); }
    void cancel_close() override { close_cancelled_ = true; }
    void request_close() override {
        close_pending_ = true;
        schedule_.asap();
    }
    void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    void show_and_raise() override {
        SDL_ShowWindow(window_);
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
        schedule_.asap();
    }
    void hide() override { SDL_HideWindow(window_); }
    RepaintNotifier notifier() const override { return notifier_; }

    RepaintSchedule& schedule() { return schedule_; }
    bool take_close_pending() { return std::exchange(close_pending_, false); }
    void begin_frame() { close_cancelled_ = false; }
    bool close_cancelled() const { return close_cancelled_; }
    bool is_wake(const SDL_Event& e) const { return e.type == wake_event_; }

private:
    SDL_Window* window_;
    Uint32 wake_event_;
    RepaintNotifier notifier_;
    RepaintSchedule schedule_;
    bool close_pending_ = false;
    bool close_cancelled_ = false;
};

// focus_lost: the window lost the keyboard focus since the last frame, even
// if it has it again: a frame must see the loss (keys held down were let go
// elsewhere).
RawKeyState raw_key_state(SDL_Window* window, bool focus_lost) {
    RawKeyState k;
    k.window_focused = !focus_lost && SDL_GetKeyboardFocus() == window;
    if (!k.window_focused) return k;
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    k.ctrl_v_held = (keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL]) && keys[SDL_SCANCODE_V];
    return k;
}

// The logo is drawn, not read from a file, at a size large panels take.
void set_logo_icon(SDL_Window* window) {
    LogoPixels icon = logo_icon_rgba(256);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                              icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

bool is_close_event(const SDL_Event& e, SDL_Window* window) {
    if (e.type == SDL_QUIT) return true;
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           e.window.windowID == SDL_GetWindowID(window);
}

}  // namespace

Status run_main_window(const MainWindowOptions& options,
                       const std::function<std::unique_ptr<FrameClient>(WindowControl&)>& create_client) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Error(ErrorKind::Other, SDL_GetError());
    // The window's close button must reach the application, which may refuse it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Nothing is drawn with depth or stencil: buffers for them would be made
    // and cleared with the window (near 5 MB at its first size).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height, flags);
    if (!window) {
        Error e(ErrorKind::Other, SDL_GetError());
        SDL_Quit();
        return e;
    }
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        Error e(ErrorKind::Other, SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return e;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);
    if (!gl_entry_points()) {
        SDL_GL_DeleteContext(gl);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Error(ErrorKind::Other, "OpenGL 3.3 functions are missing");
    }

    // A software OpenGL compiles the shaders of a draw when it first draws
    // with them: the larger part of the first frame. Another thread holds the
    // context meanwhile, builds the renderer and draws with the first frame's
    // mix while the toolkit and the client are made (their fonts baked),
    // which make no OpenGL call.
    int pixels_w = 0, pixels_h = 0, points_w = 0, points_h = 0;
    SDL_GL_GetDrawableSize(window, &pixels_w, &pixels_h);
    SDL_GetWindowSize(window, &points_w, &points_h);
    const bool scaled = pixels_w != points_w || pixels_h != points_h;
    auto first_mix = std::make_unique<FirstFrameMix>(pixels_w, pixels_h, scaled);
    SDL_GL_MakeCurrent(window, nullptr);
    std::jthread warm([window, gl, mix = first_mix.get()] {
        if (SDL_GL_MakeCurrent(window, gl) != 0) return;
        if (ui_renderer_build()) mix->draw();
        SDL_GL_MakeCurrent(window, nullptr);
    });

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // A blinking caret would need frames while nothing else happens.
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    // After the back end, which fills the key map with its own scan codes and
    // installs its clipboard functions.
    configure_imgui_keys(io);
    bridge_clipboard(io);
    // Fonts may be baked again between frames (a theme or font change). The
    // texture is made before the first frame, of the atlas as it is then:
    // fonts baked before it need no upload of their own (with a software
    // renderer each is tens of ms).
    static bool font_texture_made = false;
    font_texture_made = false;
    set_font_texture_hook([] {
        if (font_texture_made) create_font_texture(ImGui::GetIO().Fonts);
    });
    set_font_texture_region_hook([](int x, int y, int width, int height) {
        upload_font_texture_region(ImGui::GetIO().Fonts, x, y, width, height);
    });

    const Uint32 wake_event = SDL_RegisterEvents(1);
    Status result;
    {
        SdlWindowControl control(window, wake_event);
        std::unique_ptr<FrameClient> client = create_client(control);
        if (warm.joinable()) warm.join();
        first_mix.reset();
#ifdef __GLIBC__
        // What baking the fonts and compiling the shaders took and gave back
        // goes back to the system (2 MB of the first frame's memory).
        malloc_trim(0);
#endif
        SDL_GL_MakeCurrent(window, gl);
        if (!ui_renderer_init()) {
            client.reset();
            result = Error(ErrorKind::Other, "OpenGL 3.3 shaders do not build");
        }
        InputFrame input;
        ImGuiInputFeeder feeder;
        SettleFrames settle;
        bool icon_set = false;
        bool warming = true;
        double warm_from = std::numeric_limits<double>::infinity();
        control.schedule().asap();

        while (client) {
            // Events held back by the last frame come first and are due now.
            bool had_input = input.next_frame();
            bool close_requested = false;
            bool woken = false;
            bool focus_lost = false;
            SDL_Event e;
            int wait = settle.due() || had_input ? 0 : control.schedule().wait_ms(clock_seconds());
            // While nothing is due the renderer's shaders are made ready, so
            // the frame that first needs one does not wait for it.
            while (warming && wait != 0 && (wait < 0 || wait >= kLeastIdleToWarmMs) &&
                   clock_seconds() >= warm_from) {
                SDL_PumpEvents();
                if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) break;
                warming = renderer_warm_up_step();
                wait = control.schedule().wait_ms(clock_seconds());
            }
            bool got = wait < 0 ? SDL_WaitEvent(&e) == 1
                                : (wait == 0 ? SDL_PollEvent(&e) == 1 : SDL_WaitEventTimeout(&e, wait) == 1);
            while (got) {
                if (control.is_wake(e)) {
                    woken = true;
                } else if (is_close_event(e, window)) {
                    close_requested = true;
                } else {
                    // Window events (focus, size) still reach the platform back end.
                    if (e.type == SDL_WINDOWEVENT) ImGui_ImplSDL2_ProcessEvent(&e);
                    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focus_lost = true;
                    add_sdl_event(input, e);
                    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
                    had_input = true;
                }
                got = SDL_PollEvent(&e) == 1;
            }
            if (control.take_close_pending()) close_requested = true;
            const double now = clock_seconds();
            if (had_input) settle.input_arrived();
            const bool due = control.schedule().wait_ms(now) == 0;
            if (!had_input && !woken && !close_requested && !due && !settle.due()) continue;
            settle.frame_started();
            control.schedule().frame_started(now);
            frame_trace_begin();

            input.held = held_sdl_modifiers();
            input.clock = static_cast<double>(SDL_GetTicks()) / 1000.0;
            client->raw_input(input, raw_key_state(window, focus_lost), control);
            // The focus came back before this frame: the next one sees it.
            if (focus_lost && SDL_GetKeyboardFocus() == window) control.repaint();

            // Characters the last frame could not show join the atlas now,
            // at most once per frame.
            grow_fonts(io.Fonts);
            if (!font_texture_made) {
                // An atlas nothing filled gets the toolkit's default font, as
                // the back end's first frame would have given it.
                if (!io.Fonts->IsBuilt()) {
                    unsigned char* pixels = nullptr;
                    int width = 0, height = 0;
                    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
                }
                create_font_texture(io.Fonts);
                font_texture_made = true;
            }
            ImGui_ImplSDL2_NewFrame();
            feeder.feed(input, io);
            if (feeder.holds_releases()) settle.release_held_back();
            ImGui::NewFrame();
            control.begin_frame();
            FrameInfo info;
            info.close_requested = close_requested;
            info.width = io.DisplaySize.x;
            info.height = io.DisplaySize.y;
            info.input = &input;
            client->update(control, info);
            frame_trace_updated();
            if (take_frame_request()) control.repaint();
            ImGui::Render();

            const ImVec4 clear(8 / 255.f, 8 / 255.f, 8 / 255.f, 180 / 255.f);
            ui_renderer_draw(ImGui::GetDrawData(), &clear);
            SDL_GL_SwapWindow(window);
            frame_trace_end();
            // Drawing the logo takes some 20 ms: the window shows first.
            if (!icon_set) {
                set_logo_icon(window);
                icon_set = true;
                warm_from = clock_seconds() + kWarmUpAfterStartS;
            }

            if (close_requested && !control.close_cancelled()) {
                client->on_exit();
                break;
            }
        }
        client.reset();
    }

    set_font_texture_hook({});
    set_font_texture_region_hook({});
    live_picture_free_gl();  // while the GL context is still current
    destroy_font_texture(io.Fonts);
    ui_renderer_shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}

}  // namespace varnwick
