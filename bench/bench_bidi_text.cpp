// What putting right-to-left names in visual order (bidi and Arabic shaping)
// costs while drawing: a frame of two panes shows about 120 names. Goal: the
// names of a whole frame in well under a millisecond, so that rows, titles
// and labels can order every name they draw, every frame, without a cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/bidi_text.hpp"
#include "app/text_bridge.hpp"

namespace varnwick {
namespace {

constexpr int kNamesPerFrame = 120;

std::vector<std::string> frame_of_names(bool right_to_left) {
    const std::vector<std::string> rtl = {"עברית 2024.txt", "العربية.pdf", "report عربي final.docx",
                                          "שיר \xF0\x9F\x8E\xB5 (live).mp3", "مجلد الصور"};
    const std::vector<std::string> ltr = {"report 2024.txt", "Плейлист.m3u", "日本語の写真.jpg",
                                          "\xF0\x9F\x98\x80 smile.png", "Ελληνικά.docx"};
    std::vector<std::string> names;
    for (int i = 0; i < kNamesPerFrame; ++i) {
        const auto& list = right_to_left ? rtl : ltr;
        names.push_back(to_toolkit(list[static_cast<std::size_t>(i) % list.size()] + " " + std::to_string(i)));
    }
    return names;
}

void BM_VisualOrderOfAFrameOfNames(benchmark::State& state) {
    const std::vector<std::string> names = frame_of_names(state.range(0) != 0);
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(visual_text(name).size());
    }
    state.SetLabel(state.range(0) != 0 ? "every name right to left" : "no right-to-left name");
}
BENCHMARK(BM_VisualOrderOfAFrameOfNames)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnwick
