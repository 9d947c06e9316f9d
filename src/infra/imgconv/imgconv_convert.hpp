#pragma once
// Converting one picture file: encoder selection, the EXIF rules, and the
// write under a temporary name that only a complete file leaves.
#include <string>

#include "core/cancel.hpp"
#include "core/job.hpp"
#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/imgconv/image_sink.hpp"

namespace varnwick {

struct ConvertItem {
    std::string source;
    std::string destination;
    friend bool operator==(const ConvertItem&, const ConvertItem&) = default;
};

enum class ConvertResult : std::uint8_t { Converted, SkippedExisting, Failed };
struct ConvertOutcome {
    ConvertResult result = ConvertResult::Converted;
    Message text;  // the failure, one line
};

// The EXIF checks and the encoder chosen by the settings, into `sink`; the
// ICC profile is handed on only with `with_icc`.
Status imgconv_encode(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink, bool with_icc);

// The same without the ICC profile: what the size estimate measures.
Status imgconv_encoded_size(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink);

// The whole pipeline for one file. An existing destination is skipped
// before the source is read unless `replace_existing`. A cancel ends the
// source's next read (the file then fails as cancelled).
ConvertOutcome imgconv_convert_one(const ConvertItem& item, const ConvertSettings& settings,
                                   const CancelFlag& cancel = CancelFlag());

}  // namespace varnwick
