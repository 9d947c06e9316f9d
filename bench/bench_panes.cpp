// One frame of the central pane area with two panes of 100,000 entries each,
// scrolled to the middle: the cost must not grow with the folder size, since
// only the rows on screen are laid out. Goal: under 4 ms of CPU per frame.
#include "app/panes/central_area.hpp"
#include "app/panes/row_state.hpp"
#include "domain/file_entry.hpp"
#include "headless_ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

namespace varnwick {
namespace {

constexpr std::size_t kEntries = 100'000;

Panel big_tab(const std::string& location) {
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
        const std::string name = "entry-" + std::to_string(i) + (info.is_dir ? "" : ".dat");
        entries.push_back(entry_from_info(name, name, location + "/" + name, info));
    }
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.cursor = p.visible.size() / 2;
    p.scroll_to_cursor = true;
    p.file_count = kEntries;
    return p;
}

void BM_TwoPanesOf100kScrolledToMiddle(benchmark::State& state) {
    bench::HeadlessUi ui;
    ImGui::GetIO().MousePos = ImVec2(400, 400);  // over a row, so hover is tested too

    std::array<PaneState, 2> panes;
    panes[0].tabs.push_back(big_tab("/data/left"));
    panes[1].tabs.push_back(big_tab("/data/right"));
    // Marked entries in both panes: the status line's selected size must not
    // be summed over the whole folder every frame.
    const auto marked = static_cast<std::size_t>(state.range(0));
    for (auto& pane : panes) {
        Panel& tab = pane.tabs[0];
        for (std::size_t i = 1; i <= marked; ++i) tab.selection.set(tab.entries.store(), i * 97 % kEntries + 1, true);
    }
    unsigned active = 0;
    unsigned quick_view_side = 1;
    ColumnWidths wl = default_column_widths;
    ColumnWidths wr = default_column_widths;
    std::array<std::optional<ImRect>, 2> rects;
    std::array<std::optional<PaneDropReport>, 2> drops;
    std::optional<DragOutRequest> drag;
    std::vector<Command> pending;
    auto frame = [&] {
        ImGui::NewFrame();
        pane_memory_frame_start(false, ImGui::GetTime());
        CentralPanes c{active, true,  false, quick_view_side, panes,   {&wl, &wr}, {},
                       rects,  drops, drag,  pending,         nullptr, {},         {}};
        central_panes_show(ImRect(0, 30, 1400, 808), c, true);
        ImGui::Render();
        pending.clear();
    };
    // Settle: the first frames create the windows and scroll to the cursor.
    for (int i = 0; i < 4; ++i) frame();
    for (auto _ : state) frame();
    state.counters["scroll_left"] = panes[0].tabs[0].scroll_offset;
    state.counters["vertices"] = static_cast<double>(ImGui::GetIO().MetricsRenderVertices);
}
BENCHMARK(BM_TwoPanesOf100kScrolledToMiddle)->Arg(0)->Arg(1000)->Arg(99000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
