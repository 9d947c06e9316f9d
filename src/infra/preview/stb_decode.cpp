// BMP and TGA through stb_image.
#include <stb_image.h>

#include <cstring>
#include <limits>
#include <string>

#include "infra/preview/decoders.hpp"

namespace varnwick {

Result<Picture> decode_bmp_tga(ImageBytes bytes, const DecodeLimits& limits) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Error(ErrorKind::InvalidData, "Picture file too large");
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    auto failed = [] {
        const char* reason = stbi_failure_reason();
        return Error(ErrorKind::InvalidData, reason ? reason : "Cannot decode the picture");
    };
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return failed();
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits);
        !s)
        return std::move(s).take_error();
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) return failed();
    Picture picture = Picture::blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::memcpy(picture.rgba.data(), pixels, picture.rgba.size());
    stbi_image_free(pixels);
    return picture;
}

}  // namespace varnwick
