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
#include <memory>
#include <random>

#include "app/fonts.hpp"
#include "app/panes/central_area.hpp"
#include "app/panes/row_state.hpp"
#include "app/widget_memory.hpp"
#include "domain/file_entry.hpp"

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
    Panel p;
    p.location = location;
    std::vector<FileEntry> entries;
    entries.push_back(parent_entry("/"));
    for (std::size_t i = 0; i < kEntries; ++i) {
        EntryInfo info;
        info.size = i * 37;
        info.modified = kUnixEpochFileTime + static_cast<FileTime>(i) * 10'000'000;
        const std::string name = mixed_name(rng, i);
        entries.push_back(entry_from_info(name, name, location + "/" + name, info));
    }
    p.entries = EntryList(std::move(entries));
    for (std::size_t i = 0; i < p.entries.size(); ++i) p.visible.push_back(i);
    p.scroll_to_cursor = true;
    p.file_count = kEntries;
    return p;
}

void BM_TwoPanesOfMixedScriptNames(benchmark::State& state) {
    auto atlas = std::make_unique<ImFontAtlas>();
    load_fonts(atlas.get(), "");
    ImGuiContext* ctx = ImGui::CreateContext(atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 860);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60.0f;

    std::array<PaneState, 2> panes;
    panes[0].tabs.push_back(mixed_tab("/data/left", 1));
    panes[1].tabs.push_back(mixed_tab("/data/right", 2));
    unsigned active = 0;
    unsigned quick_view_side = 1;
    ColumnWidths wl = default_column_widths;
    ColumnWidths wr = default_column_widths;
    std::array<std::optional<ImRect>, 2> rects;
    std::array<std::optional<PaneDropReport>, 2> drops;
    std::optional<DragOutRequest> drag;
    std::vector<Command> pending;
    std::size_t page = 0;
    auto frame = [&] {
        // A page further in both panes every frame: new rows, new names.
        for (auto& pane : panes) {
            Panel& tab = pane.tabs[0];
            tab.cursor = (page * 37) % tab.visible.size();
            tab.scroll_to_cursor = true;
        }
        ++page;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        pane_memory_frame_start(false, ImGui::GetTime());
        CentralPanes c{active, true,  false, quick_view_side, panes,   {&wl, &wr}, {},
                       rects,  drops, drag,  pending,         nullptr, {},         {}};
        central_panes_show(ImRect(0, 30, 1400, 808), c, true);
        ImGui::Render();
        pending.clear();
    };
    // Warm up the way the window does: a frame, then at most one bake.
    const std::size_t bakes_before = font_atlas_builds(atlas.get());
    int warm_frames = 0;
    const auto warm_start = std::chrono::steady_clock::now();
    for (int quiet = 0; quiet < 3 && warm_frames < 50; ++warm_frames) {
        frame();
        quiet = grow_fonts(atlas.get()) ? 0 : quiet + 1;
    }
    const std::size_t bakes = font_atlas_builds(atlas.get()) - bakes_before;
    const std::size_t growths = font_atlas_growths(atlas.get());
    const double warm_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warm_start).count();
    for (auto _ : state) {
        frame();
        if (grow_fonts(atlas.get())) state.SkipWithError("the atlas grew again after warming up");
    }
    state.counters["growths"] = static_cast<double>(growths);
    state.counters["bakes"] = static_cast<double>(bakes);
    state.counters["warm_frames"] = warm_frames;
    state.counters["warm_ms"] = warm_ms;  // the frames and the growth that took in every name's glyphs
    state.counters["vertices"] = static_cast<double>(ImGui::GetIO().MetricsRenderVertices);
    widget_memory().clear();
    ImGui::DestroyContext(ctx);
    forget_fonts(atlas.get());
}
BENCHMARK(BM_TwoPanesOfMixedScriptNames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
