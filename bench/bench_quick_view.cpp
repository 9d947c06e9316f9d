// Quick view while the cursor runs through a folder of 1,000 files (every
// fourth a 1600 × 1200 JPEG, the others small texts), one step per frame at
// a held key's repeat rate:
// the interface thread collects results, starts and cancels loads and draws
// the pane, while the loads run on their own threads. Goal: under 4 ms of
// the interface thread per frame. The CPU column is the interface thread's
// alone; textures are not uploaded (no GL context here).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/quickview/quick_view_pane.hpp"
#include "core/panel.hpp"
#include "headless_ui.hpp"
#include "scratch_folder.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kFiles = 1000;

// The real ImageMagick, not a stand-in that some shells put first on PATH.
std::string convert_program() { return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

struct Folder {
    bench::ScratchFolder scratch;
    std::filesystem::path path = scratch.root();
    Panel panel;

    Folder() {
        const std::string jpeg = (path / "source.jpg").string();
        if (std::system(
                (convert_program() + " -size 1600x1200 gradient:red-blue -attenuate 0.4 +noise Gaussian '" + jpeg + "'")
                    .c_str()) != 0)
            std::abort();
        panel.location = path.string();
        std::vector<FileEntry> entries;
        const std::string text(2048, 't');
        for (std::size_t i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04zu.%s", i, i % 4 == 0 ? "jpg" : "txt");
            const std::filesystem::path file = path / name;
            if (i % 4 == 0)
                std::filesystem::copy_file(jpeg, file);
            else
                std::ofstream(file) << text;
            EntryInfo info;
            info.size = std::filesystem::file_size(file);
            entries.push_back(entry_from_info(name, name, file.string(), info));
        }
        panel.entries = EntryList(std::move(entries), parent_entry(path.parent_path().string()));
        for (std::size_t i = 0; i < kFiles; ++i) panel.visible.push_back(static_cast<unsigned>(i));
    }
};

void BM_QuickViewScrollingThrough1000Files(benchmark::State& state) {
    Folder folder;
    bench::HeadlessUi ui;
    bench::NullWindow window;
    auto quick = quick_view_state_new(RepaintNotifier{}, 1);
    const ImRect half(700, 30, 1400, 808);
    auto frame = [&] {
        ImGui::NewFrame();
        quick_view_show(*quick, half, folder.panel, window);
        ImGui::Render();
    };
    // The cursor moves one file per frame at a held key's repeat rate; the
    // pause between frames (not timed) lets the loads run and answer.
    std::size_t frames = 0;
    for (auto _ : state) {
        folder.panel.cursor = frames++ % kFiles;
        frame();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        state.ResumeTiming();
    }
    state.counters["cached"] = static_cast<double>(quick->cache.size());
    state.counters["loaders_at_end"] = quick->running->load();
    quick.reset();
    // Let cancelled loaders finish before the folder goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}
BENCHMARK(BM_QuickViewScrollingThrough1000Files)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
