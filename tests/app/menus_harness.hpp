#pragma once
// Drives the whole application headless as the main loop does: the raw input
// step, the toolkit's share of the input, then one frame of the application.
// Rows of an open menu are found by the layout the menus give them.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/fonts.hpp"
#include "app/input/imgui_feed.hpp"
#include "app/language.hpp"
#include "app/menus/main_menus.hpp"
#include "app/menus/menu_rows.hpp"
#include "app/theme.hpp"
#include "app/widget_memory.hpp"
#include "app_test_support.hpp"
#include "widgets_harness.hpp"

namespace varnwick::testing {

class AppDriver {
public:
    explicit AppDriver(std::unique_ptr<App> app, ImVec2 display = ImVec2(1400, 860)) : app_(std::move(app)) {
        ctx_ = ImGui::CreateContext(&shared_atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.FontDefault = font_for(FontFamily::Proportional, 14);
        configure_imgui_keys(io);
        apply_style(ctx_, ThemeValues{});
        widget_memory().clear();
        take_frame_request();
    }
    ~AppDriver() {
        ImGui::SetCurrentContext(ctx_);
        release_widget_memory();
        ImGui::DestroyContext(ctx_);
    }
    AppDriver(const AppDriver&) = delete;
    AppDriver& operator=(const AppDriver&) = delete;

    App& app() { return *app_; }
    // What a frame draws instead of the whole application, when set.
    std::function<void()> body;
    test::FakeWindow& window() { return window_; }
    // The input the next frame reads, for batches built by hand.
    InputFrame& input() { return input_; }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        app_raw_input(*app_, input_, RawKeyState{}, window_);
        feeder_.feed(input_, io);
        ImGui::NewFrame();
        FrameInfo info;
        info.width = io.DisplaySize.x;
        info.height = io.DisplaySize.y;
        info.input = &input_;
        if (body) {
            body();
        } else {
            app_update(*app_, window_, info);
        }
        take_frame_request();
        ImGui::Render();
        input_.next_frame();
        window_.clock += 1.0 / 60.0;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    void move(ImVec2 p) {
        input_.events.emplace_back(PointerMoveEvent{p.x, p.y});
        input_.pointer = PointerPos{p.x, p.y};
        frames(2);
    }
    // A click as a hand makes it: pointer there, press, release, and the
    // frames that show its result.
    void click(ImVec2 p, PointerButton b = PointerButton::Primary) {
        move(p);
        input_.events.emplace_back(PointerButtonEvent{b, true, p.x, p.y});
        frame();
        input_.events.emplace_back(PointerButtonEvent{b, false, p.x, p.y});
        frames(3);
    }
    void key(Key k, Modifiers mods = {}) {
        add_key_event(input_, KeyEvent{k, k, true, false, mods});
        frame();
        add_key_event(input_, KeyEvent{k, k, false, false, mods});
        frames(2);
    }
    // Press and release within a single frame, as fast typing gives them.
    void key_in_one_frame(Key k) {
        add_key_event(input_, KeyEvent{k, k, true, false, {}});
        add_key_event(input_, KeyEvent{k, k, false, false, {}});
        frame();
    }
    void alt_tap() {
        Modifiers alt;
        alt.alt = true;
        add_key_event(input_, KeyEvent{Key::AltLeft, Key::AltLeft, true, false, alt});
        frame();
        add_key_event(input_, KeyEvent{Key::AltLeft, Key::AltLeft, false, false, {}});
        frames(3);
    }

    // The open popup at `level` (0: the outermost), or null.
    static ImGuiWindow* popup(int level = 0) {
        const ImGuiContext& g = *GImGui;
        return level < g.OpenPopupStack.Size ? g.OpenPopupStack[level].Window : nullptr;
    }
    static int popups() { return GImGui->OpenPopupStack.Size; }

    // The middle of the title of the bar's menu `index` (0: File).
    static ImVec2 title_point(std::size_t index);

    // The middle of a row of the menu open at `level`, whose rows start
    // `caption` points below the top of its content.
    static ImVec2 row_point(const std::vector<MenuRow>& rows, std::string_view label, int level = 0,
                            float caption = 0) {
        const ImGuiWindow* w = popup(level);
        if (w == nullptr) return ImVec2(-1, -1);
        float y = w->DC.CursorStartPos.y + caption;
        for (const MenuRow& row : rows) {
            if (row.kind == MenuRowKind::Separator) {
                y += 5;
                continue;
            }
            if (row.label == label) return ImVec2(w->Pos.x + 60, y + 14);
            y += 28;
        }
        return ImVec2(-1, -1);
    }

private:
    std::unique_ptr<App> app_;
    ImGuiContext* ctx_ = nullptr;
    ImGuiInputFeeder feeder_;
    InputFrame input_;
    test::FakeWindow window_;
};

inline ImVec2 AppDriver::title_point(std::size_t index) {
    // Titles follow each other with 10 points of room on both sides of the
    // text, from 10 points inside the bar.
    float x = 10;
    const auto menus = main_menus();
    for (std::size_t i = 0;; ++i) {
        const float w = ImGui::CalcTextSize(std::string(tr(menus[i].title)).c_str()).x;
        if (i == index) return ImVec2(x + 5 + w * 0.5f, 15);
        x += w + 20;
    }
}

}  // namespace varnwick::testing
