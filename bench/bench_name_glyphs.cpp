// Two panes of 10,000 names in mixed scripts (Latin, Cyrillic, Greek,
// Hebrew, Arabic, CJK, emoji, control characters, stray bytes), scrolled a
// page further every frame. Goals: under 4 ms of CPU per frame once the atlas
// holds the glyphs, and the atlas grows at most once per frame on the way
// there ("growths" counts them, "warm_frames" the frames they took, "bakes"
// the full bakes after the first, which a large spare area would need;
// "warm_ms" the wall time of those frames with the growth).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <random>

#include "app/fonts.hpp"
#include "headless_ui.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kEntries = 10'000;

std::string mixed_name(std::mt19937& rng, std::size_t i) {
    static const std::vector<std::string> words = {
        "report",
        "Плейлист",
        "Ελληνικά",
        "עברית",
        "العربية",
        "日本語",
        "写真",
        "漢字",
        "音楽",
        "한국어",
        "\xF0\x9F\x98\x80",
        "\xF0\x9F\x8E\xB5",
        "\xF0\x9F\x93\x81",
        "\xF0\x9F\x9A\x80",
        "a\nb",
        "tab\tx",
        "\xFF\xFE",
    };
    // CJK ideographs from a few hundred, as real folders of photos and music have.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(words.size()) - 1);
    std::uniform_int_distribution<char32_t> ideograph(0x4E00, 0x4E00 + 400);
    std::string name = words[static_cast<std::size_t>(pick(rng))] + " " + words[static_cast<std::size_t>(pick(rng))];
    const char32_t c = ideograph(rng);
    name.push_back(static_cast<char>(0xE0 | (c >> 12)));
    name.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return name + " " + std::to_string(i) + ".txt";
}

Panel mixed_tab(const std::string& location, unsigned seed) {
    std::mt19937 rng(seed);
    return bench::tab_of_made_up_entries(location, kEntries, [&](std::size_t i) {
        return bench::MadeUpEntry{mixed_name(rng, i), false};
    });
}

void BM_TwoPanesOfMixedScriptNames(benchmark::State& state) {
    bench::HeadlessUi ui;
    ImFontAtlas* atlas = ui.atlas();
    bench::TwoPaneFrame view(mixed_tab("/data/left", 1), mixed_tab("/data/right", 2));
    std::size_t page = 0;
    auto frame = [&] {
        // A page further in both panes every frame: new rows, new names.
        for (auto& pane : view.panes) {
            Panel& tab = pane.tabs[0];
            tab.cursor = (page * 37) % tab.visible.size();
            tab.scroll_to_cursor = true;
        }
        ++page;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
        view.draw();
    };
    // Warm up the way the window does: a frame, then at most one bake.
    const std::size_t bakes_before = font_atlas_builds(atlas);
    int warm_frames = 0;
    const auto warm_start = std::chrono::steady_clock::now();
    for (int quiet = 0; quiet < 3 && warm_frames < 50; ++warm_frames) {
        frame();
        quiet = grow_fonts(atlas) ? 0 : quiet + 1;
    }
    const std::size_t bakes = font_atlas_builds(atlas) - bakes_before;
    const std::size_t growths = font_atlas_growths(atlas);
    const double warm_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warm_start).count();
    for (auto _ : state) {
        frame();
        if (grow_fonts(atlas)) state.SkipWithError("the atlas grew again after warming up");
    }
    state.counters["growths"] = static_cast<double>(growths);
    state.counters["bakes"] = static_cast<double>(bakes);
    state.counters["warm_frames"] = warm_frames;
    state.counters["warm_ms"] = warm_ms;  // the frames and the growth that took in every name's glyphs
    state.counters["vertices"] = static_cast<double>(ImGui::GetIO().MetricsRenderVertices);
}
BENCHMARK(BM_TwoPanesOfMixedScriptNames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
