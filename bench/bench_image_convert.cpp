// 200 JPEG photos converted to WebP at quality 80, paired with libwebp's own
// `cwebp -mt` in a shell loop and with `vips copy` in a shell loop, on the
// same files and the same disk, alternating which goes first, a sync before
// each run. Goal: at most 1.2× the other's time. Every round checks that
// each side wrote 200 WebP files that libwebp reads back.
//
//   bench_image_convert [--rounds N] [--only TEXT]
#include <cstdio>
#include <string>
#include <vector>

#include "infra/imgconv/imgconv_batch.hpp"
#include "paired_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

constexpr int kPhotos = 200;

struct Fixture {
    bench::ScratchFolder folder;
    const std::string root = folder.root(), photos = root + "/photos", ours = root + "/ours",
                      theirs = root + "/theirs";
};

// Twenty different 3-megapixel photo-like pictures (a gradient under
// noise), each copied ten times under its own name.
void make_photos(const Fixture& f) {
    must("mkdir -p " + q(f.photos));
    for (int i = 0; i < 20; ++i) {
        const std::string first = f.photos + "/photo" + std::to_string(i) + "_0.jpg";
        must("convert -size 2048x1536 -seed " + std::to_string(i) +
             " gradient:'#203060'-'#E0C080' -attenuate 0.4 +noise Gaussian -quality 90 " + q(first));
        for (int k = 1; k < kPhotos / 20; ++k)
            must("cp " + q(first) + " " + q(f.photos + "/photo" + std::to_string(i) + "_" + std::to_string(k) + ".jpg"));
    }
}

bool webp_outputs_ok(const std::string& folder) {
    const std::string count = bench::output_of("ls " + q(folder) + " | grep -c '\\.webp$'");
    if (count != std::to_string(kPhotos) + "\n") return false;
    return bench::output_of("cd " + q(folder) + " && for f in *.webp; do webpinfo -quiet \"$f\" >/dev/null || echo bad; done")
        .empty();
}

void convert_ours(const Fixture& f) {
    ConvertSettings s;
    s.format = ImageFormat::WebP;
    s.quality = 80;
    s.suffix = "";
    s.replace_existing = true;
    JobProgress progress;
    if (auto done = imgconv_convert_batch({f.photos}, f.ours, s, progress); !done) bench::fail(done.error().text);
}

bench::PairedCase against(const Fixture& f, const std::string& name, const std::string& loop_body) {
    return {.name = name,
            .goal = 1.2,
            .prepare = [&f] { must("rm -rf " + q(f.ours) + " " + q(f.theirs) + " && mkdir -p " + q(f.theirs)); },
            .ours = [&f] { convert_ours(f); },
            .theirs =
                [&f, loop_body] {
                    must("cd " + q(f.photos) + " && for f in *.jpg; do " + loop_body + " || exit 1; done");
                },
            // Ours reproduces the selected folder under the destination.
            .check = [&f](int) { return webp_outputs_ok(f.ours + "/photos") && webp_outputs_ok(f.theirs); },
            .cleanup = nullptr};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each case's line shows as it ends
    Fixture f;
    make_photos(f);
    std::vector<bench::PairedCase> cases;
    cases.push_back(against(f, "200 JPEG to WebP vs cwebp -mt",
                            "cwebp -quiet -mt -q 80 \"$f\" -o " + q(f.theirs) + "/\"${f%.jpg}.webp\""));
    cases.push_back(against(f, "200 JPEG to WebP vs vips copy",
                            "vips copy \"$f\" " + q(f.theirs) + "/\"${f%.jpg}.webp[Q=80]\""));
    return bench::run_cases(cases, args);
}
