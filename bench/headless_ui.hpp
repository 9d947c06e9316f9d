#pragma once
// What the benchmarks of interface frames share: a toolkit context with the
// program's fonts in a built atlas and a fixed display, and a window that
// takes every request and does nothing.
#include <imgui.h>

#include <memory>
#include <string>

#include "app/fonts.hpp"
#include "app/main_window.hpp"
#include "app/widget_memory.hpp"

namespace varnwick::bench {

class NullWindow final : public WindowControl {
public:
    double clock = 0;
    double now() const override { return clock; }
    void repaint() override {}
    void repaint_after(double) override {}
    void cancel_close() override {}
    void request_close() override {}
    void set_title(const std::string&) override {}
    void show_and_raise() override {}
    void hide() override {}
    RepaintNotifier notifier() const override { return {}; }
};

// A 1400 × 860 display at 60 frames a second, no saved layout.
class HeadlessUi {
public:
    HeadlessUi() : atlas_(std::make_unique<ImFontAtlas>()) {
        load_fonts(atlas_.get(), "");
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
        ctx_ = ImGui::CreateContext(atlas_.get());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1400, 860);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~HeadlessUi() {
        widget_memory().clear();
        ImGui::DestroyContext(ctx_);
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

private:
    std::unique_ptr<ImFontAtlas> atlas_;
    ImGuiContext* ctx_ = nullptr;
};

}  // namespace varnwick::bench
