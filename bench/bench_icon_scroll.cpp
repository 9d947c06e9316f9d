// Scrolling a folder of 100,000 entries with the desktop's file icons: the
// central pane area drawn frame after frame with the cursor moving on, once
// the icons are cached (folders, text, pictures, archives, programs, data).
// Goal: under 4 ms of CPU per frame, with no icon work on this thread.
#include "app/icons/file_icon_cache.hpp"
#include "app/icons/textures.hpp"
#include "app/panes/central_area.hpp"
#include "app/panes/row_state.hpp"
#include "domain/file_entry.hpp"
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
    Panel p;
    p.location = location;
    std::vector<FileEntry> entries;
    entries.reserve(kEntries + 1);
    entries.push_back(parent_entry("/"));
    for (std::size_t i = 0; i < kEntries; ++i) {
        EntryInfo info;
        info.size = i * 37;
        info.modified = kUnixEpochFileTime + static_cast<FileTime>(i) * 10'000'000;
        info.is_dir = i % 10 == 0;
        const std::string name = "entry-" + std::to_string(i) + (info.is_dir ? "" : kExtensions[i % 9]);
        entries.push_back(entry_from_info(name, name, location + "/" + name, info));
    }
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.cursor = p.visible.size() / 2;
    p.scroll_to_cursor = true;
    p.file_count = kEntries;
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
    std::array<PaneState, 2> panes;
    panes[0].tabs.push_back(tab_with_icons("/data/left"));
    panes[1].tabs.push_back(tab_with_icons("/data/right"));
    unsigned active = 0;
    unsigned quick_view_side = 1;
    ColumnWidths wl = default_column_widths;
    ColumnWidths wr = default_column_widths;
    std::array<std::optional<ImRect>, 2> rects;
    std::array<std::optional<PaneDropReport>, 2> drops;
    std::optional<DragOutRequest> drag;
    std::vector<Command> pending;
    auto frame = [&] {
        icons->frame_start();
        ImGui::NewFrame();
        pane_memory_frame_start(false, ImGui::GetTime());
        CentralPanes c{active, true,  false, quick_view_side, panes,   {&wl, &wr}, {},
                       rects,  drops, drag,  pending,         nullptr, {},         {}};
        central_panes_show(ImRect(0, 30, 1400, 808), c, true);
        ImGui::Render();
        pending.clear();
    };
    // Until the worker has answered every kind on the screen.
    for (int i = 0; i < 500 && (i < 4 || icons->pending() > 0); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto _ : state) {
        for (auto& pane : panes) {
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
