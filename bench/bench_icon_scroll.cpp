// Scrolling a folder of 100,000 entries with the desktop's file icons: the
// central pane area drawn frame after frame with the cursor moving on, once
// the icons are cached (folders, text, pictures, archives, programs, data).
// Goal: under 4 ms of CPU per frame, with no icon work on this thread.
#include "app/icons/file_icon_cache.hpp"
#include "app/icons/textures.hpp"
#include "headless_ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <thread>

namespace varnwick {
namespace {

constexpr std::size_t kEntries = 100'000;

Panel tab_with_icons(const std::string& location) {
    static const char* const kExtensions[] = {".txt", ".png", ".tar.gz", ".sh", ".pdf", ".mp3", ".zip", ".dat", ".c"};
    Panel p = bench::tab_of_made_up_entries(location, kEntries, [](std::size_t i) {
        const bool is_dir = i % 10 == 0;
        return bench::MadeUpEntry{"entry-" + std::to_string(i) + (is_dir ? "" : kExtensions[i % 9]), is_dir};
    });
    p.cursor = p.visible.size() / 2;
    return p;
}

void BM_ScrollFolderOf100kWithIcons(benchmark::State& state) {
    // Headless: textures are numbers, so the cache's own work is what counts.
    std::uintptr_t next_texture = 1;
    set_texture_backend({[&](const std::uint8_t*, unsigned) { return reinterpret_cast<ImTextureID>(next_texture++); },
                         [](ImTextureID) {}});
    bench::HeadlessUi ui;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(400, 400);

    auto icons = std::make_unique<FileIconCache>(desktop_icon_lookup("Adwaita", 16), RepaintNotifier{});
    set_frame_file_icons(icons.get());
    bench::TwoPaneFrame view(tab_with_icons("/data/left"), tab_with_icons("/data/right"));
    auto frame = [&] {
        icons->frame_start();
        view.draw();
    };
    // Until the worker has answered every kind on the screen.
    for (int i = 0; i < 500 && (i < 4 || icons->pending() > 0); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto _ : state) {
        for (auto& pane : view.panes) {
            Panel& tab = pane.tabs[0];
            tab.cursor = (tab.cursor + 23) % tab.visible.size();
            tab.scroll_to_cursor = true;
        }
        frame();
    }
    state.counters["icons"] = static_cast<double>(icons->stored());
    state.counters["pending"] = static_cast<double>(icons->pending());
    set_frame_file_icons(nullptr);
    icons.reset();
    set_texture_backend({});
}
BENCHMARK(BM_ScrollFolderOf100kWithIcons)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
