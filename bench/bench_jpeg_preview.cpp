// A 4096 × 4096 JPEG decoded for the previews, side by side with ImageMagick
// making a thumbnail of the same size from the same file: the quick view's
// 2048-pixel picture against `convert -thumbnail 2048x2048` (given the JPEG
// size hint, so that it too may scale inside the decode), and the viewer's
// 4096-pixel picture against `convert -thumbnail 4096x4096`. Goal: each of
// ours within 1.5 times ImageMagick's time (which includes starting the
// program, a few milliseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "infra/preview/preview_load.hpp"
#include "scratch_folder.hpp"

namespace varnwick {
namespace {

std::string convert_program() { return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

// One photo-like picture (a gradient under noise, so it compresses like a
// photo rather than like a flat colour), made once for every benchmark.
const std::string& big_jpeg() {
    static const bench::ScratchFolder folder;
    static const std::string path = [] {
        const std::string file = folder.root() + "/photo.jpg";
        const std::string make = convert_program() +
                                 " -size 4096x4096 gradient:'#203060'-'#E0C080' -attenuate 0.5 +noise Gaussian "
                                 "-quality 90 '" +
                                 file + "'";
        if (std::system(make.c_str()) != 0) std::abort();
        return file;
    }();
    return path;
}

void ours(benchmark::State& state, std::uint32_t max_side) {
    const std::string& file = big_jpeg();
    for (auto _ : state) {
        auto content = preview_load_file(file, CancelFlag(), max_side);
        if (!content || !std::holds_alternative<PreviewImage>(*content)) {
            state.SkipWithError("the preview failed");
            return;
        }
        benchmark::DoNotOptimize(std::get<PreviewImage>(*content).picture.rgba.data());
    }
}

void imagemagick(benchmark::State& state, const std::string& options) {
    const std::string command = convert_program() + " " + options + " '" + big_jpeg() + "' ppm:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
}

void BM_Ours_QuickView2048(benchmark::State& state) { ours(state, kQuickViewMaxSide); }
void BM_ImageMagick_Thumbnail2048(benchmark::State& state) {
    imagemagick(state, "-define jpeg:size=2048x2048 -thumbnail 2048x2048");
}
void BM_Ours_Viewer4096(benchmark::State& state) { ours(state, kViewerMaxSide); }
void BM_ImageMagick_Thumbnail4096(benchmark::State& state) { imagemagick(state, "-thumbnail 4096x4096"); }

BENCHMARK(BM_Ours_QuickView2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ImageMagick_Thumbnail2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Ours_Viewer4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ImageMagick_Thumbnail4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace varnwick
