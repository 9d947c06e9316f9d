#pragma once
// Reads one source picture for conversion.
#include <string>

#include "core/cancel.hpp"
#include "core/job.hpp"
#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"

namespace varnwick {

// Only a regular file is read (a FIFO or device is refused without waiting),
// piece by piece as its decoder needs it, never beyond the size it had when
// opened; a cancel ends the next read. The content decides the decoder (a
// .jpg holding PNG is read as PNG); the extension only when the content is
// not recognised, and HEIF names always go to the HEIF decoder. The EXIF
// orientation is applied; the EXIF block is kept only for JPEG and PNG
// output with `keep_exif`. `gate`, when given, is asked before the pixels are
// allocated.
Result<DecodedImage> imgconv_decode(const std::string& source, const ConvertSettings& settings,
                                    const CancelFlag& cancel = CancelFlag(), DecodeMemoryGate* gate = nullptr);

}  // namespace varnwick
