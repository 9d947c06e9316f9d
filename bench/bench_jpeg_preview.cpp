// A 4096 × 4096 JPEG decoded for the previews, side by side with ImageMagick
// making a thumbnail of the same size from the same file: the quick view's
// 2048-pixel picture against `convert -thumbnail 2048x2048` (given the JPEG
// size hint, so that it too may scale inside the decode), and the viewer's
// 4096-pixel picture against `convert -thumbnail 4096x4096`. Goal: each of
// ours within 1.5 times ImageMagick's time (which includes starting the
// program, a few milliseconds). Each round checks both outputs: the size
// asked for, and the same mean colour.
// Usage: bench_jpeg_preview [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "infra/preview/preview_load.hpp"
#include "picture_mean.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

namespace {

using namespace varnwick;

constexpr std::uint32_t kSide = 4096;

bool compare(const std::string& photo, const std::string& thumbnail, const char* name, std::uint32_t max_side,
             const std::string& options, int rounds) {
    PreviewImage shown;
    bench::PairedCase c;
    c.name = name;
    c.goal = 1.5;
    c.ours = [&] {
        auto content = preview_load_file(photo, CancelFlag(), max_side);
        if (!content || !std::holds_alternative<PreviewImage>(*content)) bench::fail("the preview failed");
        shown = std::move(std::get<PreviewImage>(*content));
    };
    c.theirs = [&] { bench::must("convert " + options + " " + bench::q(photo) + " " + bench::q(thumbnail)); };
    c.check = [&](int) {
        const Picture& p = shown.picture;
        if (p.width != max_side || p.height != max_side || p.rgba.size() != std::size_t{max_side} * max_side * 4) {
            std::fprintf(stderr, "ours is %ux%u, not %ux%u\n", p.width, p.height, max_side, max_side);
            return false;
        }
        std::uint32_t w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        if (!bench::read_ppm(thumbnail, w, h, rgb) || w != max_side || h != max_side) return false;
        return bench::means_agree(bench::mean_of(p.rgba.data(), std::size_t{w} * h, 4),
                                  bench::mean_of(rgb.data(), std::size_t{w} * h, 3));
    };
    c.cleanup = [&] {
        shown = PreviewImage{};
        std::remove(thumbnail.c_str());
    };
    return bench::run_paired(c, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::ScratchFolder scratch;
    const std::string photo = scratch.root() + "/photo.jpg";
    const std::string thumbnail = scratch.root() + "/thumbnail.ppm";
    // A gradient under noise compresses like a photo rather than like a flat colour.
    bench::must("convert -size " + std::to_string(kSide) + "x" + std::to_string(kSide) +
                " gradient:'#203060'-'#E0C080' -attenuate 0.5 +noise Gaussian -quality 90 " + bench::q(photo));
    std::printf("load: ");
    std::fflush(stdout);
    bench::must("uptime");
    bool met = compare(photo, thumbnail, "jpeg quick view 2048", kQuickViewMaxSide,
                       "-define jpeg:size=2048x2048 -thumbnail 2048x2048", rounds);
    met = compare(photo, thumbnail, "jpeg viewer 4096", kViewerMaxSide, "-thumbnail 4096x4096", rounds) && met;
    return met ? 0 : 1;
}
