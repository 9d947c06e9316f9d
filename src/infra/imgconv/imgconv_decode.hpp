#pragma once
// Reads one source picture for conversion.
#include <string>

#include "core/job.hpp"
#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"

namespace varnwick {

// The content decides the decoder (a .jpg holding PNG is read as PNG); the
// extension only when the content is not recognised, and HEIF names always
// go to the HEIF decoder. The EXIF orientation is applied; the EXIF block is
// kept only for JPEG and PNG output with `keep_exif`.
Result<DecodedImage> imgconv_decode(const std::string& source, const ConvertSettings& settings);

}  // namespace varnwick
