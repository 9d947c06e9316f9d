// A 50-megapixel photo (8688 × 5792) opened in the picture viewer, side by
// side with ImageMagick decoding it whole (`convert photo.jpg -sample 50%`:
// the full decode, then every other pixel, next to no work). Ours decodes at
// half scale and fits the picture into the viewer's 4096 pixels. Goal: ours
// within half of ImageMagick's time. Each round checks both outputs: ours
// has the fitted size, ImageMagick's half the photo's, and the two pictures
// agree in their mean colour.
// Usage: bench_jpeg_50mp [--rounds N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "infra/preview/preview_load.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

namespace varnwick {
namespace {

constexpr std::uint32_t kWidth = 8688, kHeight = 5792;

struct Mean {
    double rgb[3] = {0, 0, 0};
};

Mean mean_of(const std::uint8_t* rgb, std::size_t pixels, std::size_t stride) {
    Mean m;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) m.rgb[c] += rgb[i * stride + static_cast<std::size_t>(c)];
    }
    for (double& v : m.rgb) v /= static_cast<double>(std::max<std::size_t>(pixels, 1));
    return m;
}

// A binary PPM as ImageMagick writes it: "P6\n<w> <h>\n255\n" and the pixels.
bool read_ppm(const std::string& path, std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned max = 0;
    if (!(in >> magic >> width >> height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    rgb.resize(std::size_t{width} * height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
}

}  // namespace
}  // namespace varnwick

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
        if (!read_ppm(halved, w, h, rgb) || w != kWidth / 2 || h != kHeight / 2) return false;
        const Mean theirs = mean_of(rgb.data(), std::size_t{w} * h, 3);
        const Mean ours = mean_of(shown.picture.rgba.data(), std::size_t{fitted.width} * fitted.height, 4);
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(ours.rgb[i] - theirs.rgb[i]) > 2.0) {
                std::fprintf(stderr, "mean colour differs: %.1f against %.1f\n", ours.rgb[i], theirs.rgb[i]);
                return false;
            }
        }
        return true;
    };
    c.cleanup = [&] {
        shown = PreviewImage{};
        std::remove(halved.c_str());
    };
    return bench::run_paired(c, rounds) ? 0 : 1;
}
