/*
 * Runs widgets in a toolkit context of their own, one frame at a time, with no window or renderer.
 * A test queues pointer, key and text events, and the next frame() feeds them to the toolkit,
 * draws the body inside a host window at the origin and ends with Render(). Contexts share one
 * font atlas, while widget memory and the frame request live outside the context and are therefore
 * reset for every Gui.
 */
#pragma once
// A headless toolkit context for interface tests: fixed display size, the
// program's fonts baked once, and input injected as the main loop would.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "app/fonts.hpp"
#include "app/input/imgui_feed.hpp"
#include "app/input/input_frame.hpp"
#include "app/theme.hpp"
#include "app/widget_memory.hpp"

namespace varnwick::testing {

// Built on first use and never deleted, so it outlives every context made with it. A context given
// an atlas from outside does not free it.
inline ImFontAtlas& shared_atlas() {
    static ImFontAtlas* atlas = [] {
        auto* a = new ImFontAtlas();
        load_fonts(a, "montserrat");
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // The pixels are not used; asking for them builds the atlas, which NewFrame() needs.
        a->GetTexDataAsRGBA32(&pixels, &w, &h);
        return a;
    }();
    return *atlas;
}

class Gui {
public:
    explicit Gui(ThemeValues theme = {}) {
        ctx_ = ImGui::CreateContext(&shared_atlas());
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        // Keeps the toolkit from loading or saving window positions on disk, which would carry
        // state from one run to the next.
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.FontDefault = font_for(FontFamily::Proportional, 14);
        configure_imgui_keys(io);
        apply_style(ctx_, theme);
        // Drops what an earlier test left behind: remembered widget state here, a pending frame
        // request below.
        widget_memory().clear();
        take_frame_request();
    }
    ~Gui() {
        // Another context may be current by now, and the widget memory is released while this one
        // still exists.
        ImGui::SetCurrentContext(ctx_);
        release_widget_memory();
        ImGui::DestroyContext(ctx_);
    }
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    ImGuiContext* context() const { return ctx_; }
    InputFrame& input() { return input_; }

    // Runs one frame with `body` inside a full-screen host window.
    void frame(const std::function<void()>& body, float delta = 1.0f / 60.0f) {
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = delta;
        // Events go in before NewFrame(), which reads them, and are then cleared so that a later
        // frame does not feed them again.
        feeder_.feed(input_, io);
        input_.clear_events();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin(
            "host", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        body();
        ImGui::End();
        ImGui::Render();
    }
    void frames(int n, const std::function<void()>& body) {
        for (int i = 0; i < n; ++i) frame(body);
    }

    void move(float x, float y) {
        input_.events.emplace_back(PointerMoveEvent{x, y});
        input_.pointer = PointerPos{x, y};
    }
    void button(float x, float y, bool pressed, PointerButton b = PointerButton::Primary) {
        input_.events.emplace_back(PointerButtonEvent{b, pressed, x, y});
        input_.pointer = PointerPos{x, y};
    }
    // Press and release in one frame; the toolkit sees the release a frame later.
    void click(float x, float y, PointerButton b = PointerButton::Primary) {
        button(x, y, true, b);
        button(x, y, false, b);
    }
    // Queues press and release together. Without a physical key the logical one serves for both,
    // and the held modifiers are reset so that they do not reach the next event.
    void key(Key k, Modifiers mods = {}, Key physical = Key::None, bool repeat = false) {
        KeyEvent e{k, physical == Key::None ? k : physical, true, repeat, mods};
        add_key_event(input_, e);
        e.pressed = false;
        add_key_event(input_, e);
        input_.held = Modifiers{};
    }
    void type(const std::string& text) { input_.events.emplace_back(TextEvent{text}); }

private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiInputFeeder feeder_;
    InputFrame input_;
};

inline ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }

}  // namespace varnwick::testing
