// A 50-megapixel photo (8688 × 5792) opened in the picture viewer, side by
// side with ImageMagick decoding it whole (`convert photo.jpg -sample 50%`:
// the full decode, then every other pixel, next to no work). Ours decodes at
// half scale and fits the picture into the viewer's 4096 pixels. Goal: ours
// within half of ImageMagick's time. Each round checks both outputs: ours
// has the fitted size, ImageMagick's half the photo's, and the two pictures
// agree in their mean colour.
// Usage: bench_jpeg_50mp [--rounds N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "infra/preview/preview_load.hpp"
#include "picture_mean.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

namespace {
constexpr std::uint32_t kWidth = 8688, kHeight = 5792;
}  // namespace

int main(int argc, char** argv) {
    using namespace varnwick;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::ScratchFolder scratch;
    const std::string photo = scratch.root() + "/photo.jpg";
    const std::string halved = scratch.root() + "/halved.ppm";
    // A gradient under noise compresses like a photo rather than like a flat colour.
    bench::must("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                " gradient:'#203060'-'#E0C080' -attenuate 0.5 +noise Gaussian -quality 90 " + bench::q(photo));

    std::printf("load: ");
    std::fflush(stdout);
    bench::must("uptime");

    PreviewImage shown;
    bench::PairedCase c;
    c.name = "jpeg 50 MP viewer";
    c.goal = 0.5;
    c.ours = [&] {
        auto content = preview_load_file(photo, CancelFlag(), kViewerMaxSide);
        if (!content || !std::holds_alternative<PreviewImage>(*content)) bench::fail("the preview failed");
        shown = std::move(std::get<PreviewImage>(*content));
    };
    // One thread each: on a shared, loaded machine ImageMagick's worker threads
    // wait on one another far longer than they work.
    c.theirs = [&] { bench::must("convert -limit thread 1 " + bench::q(photo) + " -sample 50% " + bench::q(halved)); };
    c.check = [&](int) {
        const PictureSize fitted = fitted_size(kWidth, kHeight, kViewerMaxSide);
        if (shown.source_width != kWidth || shown.source_height != kHeight || shown.picture.width != fitted.width ||
            shown.picture.height != fitted.height ||
            shown.picture.rgba.size() != std::size_t{fitted.width} * fitted.height * 4) {
            std::fprintf(stderr, "ours is %ux%u of %ux%u\n", shown.picture.width, shown.picture.height,
                         shown.source_width, shown.source_height);
            return false;
        }
        std::uint32_t w = 0, h = 0;
        std::vector<std::uint8_t> rgb;
        if (!bench::read_ppm(halved, w, h, rgb) || w != kWidth / 2 || h != kHeight / 2) return false;
        return bench::means_agree(bench::mean_of(shown.picture.rgba.data(), std::size_t{fitted.width} * fitted.height, 4),
                                  bench::mean_of(rgb.data(), std::size_t{w} * h, 3));
    };
    c.cleanup = [&] {
        shown = PreviewImage{};
        std::remove(halved.c_str());
    };
    return bench::run_paired(c, rounds) ? 0 : 1;
}
