// Frames of open menus drawn headless (a toolkit context with the real fonts):
// the "Recent" drop-down of a text field holding 200 history texts, and the
// File menu of the menu bar. The goal: under 1 ms of processor time a frame,
// so that an open menu never slows the window down.
#include <imgui.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/fonts.hpp"
#include "app/menus/main_menus.hpp"
#include "app/theme.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/menu.hpp"

namespace {

using namespace varnwick;

// A toolkit context with the program's fonts and look, for as long as it lives.
class HeadlessGui {
public:
    HeadlessGui() {
        atlas_ = new ImFontAtlas();
        load_fonts(atlas_, "montserrat");
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
        ctx_ = ImGui::CreateContext(atlas_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1400, 860);
        io.DeltaTime = 1.0f / 60.0f;
        io.FontDefault = font_for(FontFamily::Proportional, 14);
        apply_style(ctx_, ThemeValues{});
    }
    ~HeadlessGui() {
        release_widget_memory();
        ImGui::DestroyContext(ctx_);
        forget_fonts(atlas_);
        delete atlas_;
    }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    template <typename Draw>
    void frame(Draw&& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        take_frame_request();
    }

private:
    ImFontAtlas* atlas_ = nullptr;
    ImGuiContext* ctx_ = nullptr;
};

void BM_HistoryMenuOf200Rows(benchmark::State& state) {
    HeadlessGui gui;
    std::vector<std::string> history;
    for (int i = 0; i < 200; ++i)
        history.push_back("/home/user/projects/photos/2024/trip-" + std::to_string(i) + "/*.jpg");
    std::string text;
    auto draw = [&] {
        if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("recent");
        if (ImGui::BeginPopup("recent", ImGuiWindowFlags_AlwaysAutoResize)) {
            bool chosen = false;
            history_popup_body(100.0f, history, text, chosen);
            ImGui::EndPopup();
        }
    };
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    for (auto _ : state) gui.frame(draw);
}
BENCHMARK(BM_HistoryMenuOf200Rows)->Unit(benchmark::kMicrosecond);

void BM_FileMenuOpen(benchmark::State& state) {
    HeadlessGui gui;
    MenuBarContext context;
    context.cursor_on_item = true;
    context.real_folder = true;
    context.has_targets = true;
    MenuBarOutput out;
    const MainMenu& file = main_menus()[0];
    auto draw = [&] {
        if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("file");
        if (ImGui::BeginPopup("file", ImGuiWindowFlags_AlwaysAutoResize)) {
            main_menu_body(file, context, out);
            ImGui::EndPopup();
        }
    };
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    for (auto _ : state) gui.frame(draw);
}
BENCHMARK(BM_FileMenuOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
