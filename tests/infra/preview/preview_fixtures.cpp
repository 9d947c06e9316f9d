/*
 * Builds and measures the material the preview tests compare against. An outside tool is run
 * through run_tool, with its exit code checked; a PNG header is written byte by byte, so it can
 * claim a size without holding pixels. The other functions turn a picture into a number or a
 * position that a test can compare with a tolerance.
 */
#include "preview_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <sstream>

namespace varnwick::testing {

// ASSERT_EQ returns from this function only, so after a failed tool the caller's next lines still
// run, though the test is already marked as failed.
void must_run(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    const ToolRun run = run_tool(args, cwd);
    ASSERT_EQ(run.exit_code, 0) << args[0] << ": " << run.out;
}

Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    auto be32 = [&out](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    be32(width);
    be32(height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    // A PNG checksum covers the chunk type and data but not the length: offset 12 skips the 8-byte
    // signature and 4-byte length, and 17 is 4 type bytes plus 13 data bytes.
    be32(static_cast<std::uint32_t>(crc32(0, out.data() + 12, 17)));
    // An empty IDAT chunk: readers stop reading the header there.
    const std::size_t idat = out.size();
    out.insert(out.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    be32(static_cast<std::uint32_t>(crc32(0, out.data() + idat + 4, 4)));
    return out;
}

Picture imagemagick_pixels(const std::filesystem::path& file, const std::vector<std::string>& options) {
    const auto cwd = file.parent_path();
    const auto raw = cwd / "imagemagick.rgba";
    std::vector<std::string> args = {"convert", file.string() + "[0]"};
    args.insert(args.end(), options.begin(), options.end());
    // The size is printed after the options have run, so a turned picture reports its turned width
    // and height, matching the raw bytes.
    args.insert(args.end(), {"-print", "%w %h", "-depth", "8", "rgba:" + raw.string()});
    const ToolRun run = run_tool(args, cwd);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::istringstream in(run.out);
    Picture p;
    in >> p.width >> p.height;
    p.rgba = read_file(raw);
    std::filesystem::remove(raw);
    return p;
}

std::optional<std::pair<double, double>> red_centre(const Picture& picture) {
    double sx = 0, sy = 0;
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.rgba.data() + (std::size_t{y} * picture.width + x) * 4;
            if (p[0] > 180 && p[1] < 90 && p[2] < 90) {
                // Half a pixel is added to count from pixel centres: a single red pixel in a 1 × 1
                // picture gives 0.5, 0.5.
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    }
    if (n == 0) return std::nullopt;
    return std::make_pair(sx / n / picture.width, sy / n / picture.height);
}

double mean_difference(const Picture& a, const Picture& b) {
    // Buffers that differ in length, or are empty, give a huge value so that a test for a small
    // difference fails.
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1e9;
    // Colours weighted by alpha: what a fully transparent pixel holds does not count.
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        const int alpha_a = a.rgba[i + 3], alpha_b = b.rgba[i + 3];
        for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] * alpha_a - b.rgba[i + c] * alpha_b) / 255.0;
        sum += std::abs(alpha_a - alpha_b);
    }
    return sum / static_cast<double>(a.rgba.size());
}

}  // namespace varnwick::testing
