// One frame of the central pane area with two panes of 100,000 entries each,
// scrolled to the middle: the cost must not grow with the folder size, since
// only the rows on screen are laid out. Goal: under 4 ms of CPU per frame.
#include "headless_ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

namespace varnwick {
namespace {

constexpr std::size_t kEntries = 100'000;

Panel big_tab(const std::string& location) {
    Panel p = bench::tab_of_made_up_entries(location, kEntries, [](std::size_t i) {
        const bool is_dir = i % 10 == 0;
        return bench::MadeUpEntry{"entry-" + std::to_string(i) + (is_dir ? "" : ".dat"), is_dir};
    });
    p.cursor = p.visible.size() / 2;
    return p;
}

void BM_TwoPanesOf100kScrolledToMiddle(benchmark::State& state) {
    bench::HeadlessUi ui;
    ImGui::GetIO().MousePos = ImVec2(400, 400);  // over a row, so hover is tested too

    bench::TwoPaneFrame view(big_tab("/data/left"), big_tab("/data/right"));
    // Marked entries in both panes: the status line's selected size must not
    // be summed over the whole folder every frame.
    const auto marked = static_cast<std::size_t>(state.range(0));
    for (auto& pane : view.panes) {
        Panel& tab = pane.tabs[0];
        for (std::size_t i = 1; i <= marked; ++i) tab.selection.set(tab.entries.store(), i * 97 % kEntries + 1, true);
    }
    // Settle: the first frames create the windows and scroll to the cursor.
    for (int i = 0; i < 4; ++i) view.draw();
    for (auto _ : state) view.draw();
    state.counters["scroll_left"] = view.panes[0].tabs[0].scroll_offset;
    state.counters["vertices"] = static_cast<double>(ImGui::GetIO().MetricsRenderVertices);
}
BENCHMARK(BM_TwoPanesOf100kScrolledToMiddle)->Arg(0)->Arg(1000)->Arg(99000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
