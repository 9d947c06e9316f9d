#pragma once
// Fixtures of the preview tests: pictures made by outside tools in a
// temporary folder, hand-made headers, and a look at where a colour lies.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infra/d64/d64_fixtures.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick::testing {

// Runs the tool and fails the test with its output when it does not succeed.
void must_run(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// A PNG that holds only the signature and an IHDR chunk of that size (its
// pixel data would follow), enough for a decoder to read the size.
Bytes png_header_only(std::uint32_t width, std::uint32_t height);

// ImageMagick's decode of frame 0 as 8-bit RGBA, with its size; `options`
// go between reading and writing (e.g. "-auto-orient").
Picture imagemagick_pixels(const std::filesystem::path& file, const std::vector<std::string>& options = {});

// The mean position of the strongly red pixels, as fractions of width and
// height; none when there are none.
std::optional<std::pair<double, double>> red_centre(const Picture& picture);

// Mean absolute difference of two pictures of one size over all channels.
double mean_difference(const Picture& a, const Picture& b);

}  // namespace varnwick::testing
