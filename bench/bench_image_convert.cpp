// 200 JPEG photos converted to WebP at quality 80, paired with libwebp's own
// `cwebp -mt` in a shell loop and with `vips copy` in a shell loop; and 200
// HEIC photos converted to JPEG at quality 90, paired with libheif's own
// `heif-convert` in a shell loop; on the same files and the same disk,
// alternating which goes first, a sync before each run. Goal: at most 1.2×
// the other's time. Every round checks that each side wrote 200 files that
// their format's tool reads back.
//
//   bench_image_convert [--rounds N] [--only TEXT]
#include <cstdio>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "infra/imgconv/imgconv_batch.hpp"
#include "paired_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

constexpr int kPhotos = 200;

struct Fixture {
    bench::ScratchFolder folder;
    const std::string root = folder.root(), photos = root + "/photos", heics = root + "/heics",
                      ours = root + "/ours", theirs = root + "/theirs";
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

// The same pictures as HEIC, encoded once each by libheif's own encoder.
void make_heics(const Fixture& f) {
    must("mkdir -p " + q(f.heics));
    for (int i = 0; i < 20; ++i) {
        const std::string first = f.heics + "/photo" + std::to_string(i) + "_0.heic";
        must("heif-enc -q 80 " + q(f.photos + "/photo" + std::to_string(i) + "_0.jpg") + " -o " + q(first) +
             " >/dev/null");
        for (int k = 1; k < kPhotos / 20; ++k)
            must("cp " + q(first) + " " + q(f.heics + "/photo" + std::to_string(i) + "_" + std::to_string(k) + ".heic"));
    }
}

bool jpeg_outputs_ok(const std::string& folder) {
    const std::string count = bench::output_of("ls " + q(folder) + " | grep -c '\\.jpg$'");
    if (count != std::to_string(kPhotos) + "\n") return false;
    return bench::output_of("cd " + q(folder) + " && identify -regard-warnings -format '%m\\n' *.jpg | grep -c '^JPEG$'") ==
           count;
}

bool webp_outputs_ok(const std::string& folder) {
    const std::string count = bench::output_of("ls " + q(folder) + " | grep -c '\\.webp$'");
    if (count != std::to_string(kPhotos) + "\n") return false;
    return bench::output_of("cd " + q(folder) + " && for f in *.webp; do webpinfo -quiet \"$f\" >/dev/null || echo bad; done")
        .empty();
}

void convert_ours(const std::string& folder, const std::string& out, ImageFormat format, int quality) {
    ConvertSettings s;
    s.format = format;
    s.quality = static_cast<std::uint8_t>(quality);
    s.suffix = "";
    s.replace_existing = true;
    JobProgress progress;
    if (auto done = imgconv_convert_batch({folder}, out, s, progress); !done) bench::fail(word(Language::English, done.error().message));
}

bench::PairedCase against(const Fixture& f, const std::string& name, const std::string& loop_body) {
    return {.name = name,
            .goal = 1.2,
            .prepare = [&f] { must("rm -rf " + q(f.ours) + " " + q(f.theirs) + " && mkdir -p " + q(f.theirs)); },
            .ours = [&f] { convert_ours(f.photos, f.ours, ImageFormat::WebP, 80); },
            .theirs =
                [&f, loop_body] {
                    must("cd " + q(f.photos) + " && for f in *.jpg; do " + loop_body + " || exit 1; done");
                },
            // Ours reproduces the selected folder under the destination.
            .check = [&f](int) { return webp_outputs_ok(f.ours + "/photos") && webp_outputs_ok(f.theirs); },
            .cleanup = nullptr};
}

bench::PairedCase heic_to_jpeg(const Fixture& f) {
    return {.name = "200 HEIC to JPEG vs heif-convert",
            .goal = 1.2,
            .prepare = [&f] { must("rm -rf " + q(f.ours) + " " + q(f.theirs) + " && mkdir -p " + q(f.theirs)); },
            .ours = [&f] { convert_ours(f.heics, f.ours, ImageFormat::Jpeg, 90); },
            .theirs =
                [&f] {
                    must("cd " + q(f.heics) + " && for f in *.heic; do heif-convert -q 90 \"$f\" " + q(f.theirs) +
                         "/\"${f%.heic}.jpg\" >/dev/null || exit 1; done");
                },
            .check = [&f](int) { return jpeg_outputs_ok(f.ours + "/heics") && jpeg_outputs_ok(f.theirs); },
            .cleanup = nullptr};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each case's line shows as it ends
    Fixture f;
    make_photos(f);
    make_heics(f);
    std::vector<bench::PairedCase> cases;
    cases.push_back(against(f, "200 JPEG to WebP vs cwebp -mt",
                            "cwebp -quiet -mt -q 80 \"$f\" -o " + q(f.theirs) + "/\"${f%.jpg}.webp\""));
    cases.push_back(against(f, "200 JPEG to WebP vs vips copy",
                            "vips copy \"$f\" " + q(f.theirs) + "/\"${f%.jpg}.webp[Q=80]\""));
    cases.push_back(heic_to_jpeg(f));
    return bench::run_cases(cases, args);
}
