#pragma once
// What one preview load produces: a text, a picture, raw bytes for the hex
// view or a parsed cartridge, each with the one-line summary the viewer shows
// under the file name.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/message.hpp"
#include "infra/preview/crt_reader.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

struct PreviewText {
    Message text;  // a file's own text is outside words
    Message info;
};
struct PreviewImage {
    Picture picture;                 // reduced to the caller's longest side
    std::uint32_t source_width = 0;  // after orientation, before reduction
    std::uint32_t source_height = 0;
    Message info;
};
struct PreviewBytes {
    std::vector<std::uint8_t> bytes;  // at most 512 KiB
    Message info;
};
struct PreviewCartridge {
    CrtHeader header;
    Message info;
};
using PreviewContent = std::variant<PreviewText, PreviewImage, PreviewBytes, PreviewCartridge>;

const Message& preview_info(const PreviewContent& content);

// Camera and capture time from a photo's EXIF data.
struct PhotoMetadata {
    std::optional<std::string> camera;
    std::optional<std::string> taken;
    friend bool operator==(const PhotoMetadata&, const PhotoMetadata&) = default;
};

}  // namespace varnwick
