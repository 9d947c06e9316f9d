#pragma once
// An SVG drawing rendered to an RGBA picture (straight alpha, rows top to
// bottom), for artwork the program carries as vector drawings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

struct SvgPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};

// The document stretched over width × height pixels; the parser's text on failure.
Result<SvgPicture, std::string> render_svg_picture(std::string_view svg, unsigned width, unsigned height);

}  // namespace varnwick
