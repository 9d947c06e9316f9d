#pragma once
// A headless toolkit context for driving the panes: a fixed display size, a
// built font atlas, and input injected frame by frame.
#include "app/fonts.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/row_state.hpp"
#include "app/widget_memory.hpp"

#include <imgui.h>

#include <functional>

namespace varnwick::testing {

class ImGuiHarness {
public:
    explicit ImGuiHarness(float width = 1400, float height = 860) {
        ctx_ = ImGui::CreateContext(shared_atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.MouseDoubleClickTime = 0.5f;
        io.FontDefault = font_for(FontFamily::Proportional, 14);
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    }
    ~ImGuiHarness() {
        // Widget memory is kept per context pointer; a later context at the
        // same address must not inherit it.
        widget_memory().clear();
        ImGui::DestroyContext(ctx_);
    }
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    // One frame: the frame-start step of the pane memory, then `draw` inside a
    // window that covers the display (or alone, for code that opens its own
    // windows).
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        pane_memory_frame_start(pointer_click_or_drag_this_frame(), ImGui::GetTime());
        if (!host_window_) {
            draw();
            ImGui::Render();
            return;
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        draw();
        ImGui::End();
        ImGui::Render();
    }

    void move(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void button(int b, bool down) { ImGui::GetIO().MouseDown[b] = down; }
    void ctrl(bool on) { ImGui::GetIO().KeyCtrl = on; }
    void shift(bool on) { ImGui::GetIO().KeyShift = on; }
    void wheel(float v, float h = 0) {
        ImGui::GetIO().MouseWheel = v;
        ImGui::GetIO().MouseWheelH = h;
    }
    void advance(float seconds) { ImGui::GetIO().DeltaTime = seconds; }
    void key(ImGuiKey k, bool down) { ImGui::GetIO().KeysDown[k] = down; }
    // Press and release a key, each in its own frame.
    void tap(ImGuiKey k, const std::function<void()>& draw) {
        key(k, true);
        frame(draw);
        key(k, false);
        frame(draw);
    }
    void type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }

    // Press and release at a point, each in its own frame, after two frames
    // that let the hover settle.
    void click(float x, float y, const std::function<void()>& draw, int b = 0) {
        move(x, y);
        frame(draw);
        frame(draw);
        button(b, true);
        frame(draw);
        button(b, false);
        frame(draw);
        wheel(0);
    }
    // Press at one point, move to another over several frames, release.
    void drag(float x0, float y0, float x1, float y1, const std::function<void()>& draw, int steps = 4) {
        move(x0, y0);
        frame(draw);
        frame(draw);
        button(0, true);
        frame(draw);
        for (int i = 1; i <= steps; ++i) {
            move(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(steps),
                 y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(steps));
            frame(draw);
        }
        button(0, false);
        frame(draw);
    }
    ImGuiContext* context() const { return ctx_; }
    void set_host_window(bool on) { host_window_ = on; }

private:
    // The interface fonts are baked once and shared by every test context, so
    // that the font registry always points into a live atlas.
    static ImFontAtlas* shared_atlas() {
        static ImFontAtlas* atlas = [] {
            auto* a = new ImFontAtlas();
            load_fonts(a, "");
            unsigned char* pixels = nullptr;
            int w = 0;
            int h = 0;
            a->GetTexDataAsRGBA32(&pixels, &w, &h);
            a->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
            return a;
        }();
        return atlas;
    }

    ImGuiContext* ctx_ = nullptr;
    bool host_window_ = true;
};

}  // namespace varnwick::testing
