// BMP and TGA through stb_image; a file is read as the decoder asks for it.
#include <stb_image.h>

#include <cstring>
#include <limits>
#include <string>

#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

// The count fits back into an int, since no more than size bytes are requested.
int read_callback(void* user, char* out, int size) {
    if (size <= 0) return 0;
    return static_cast<int>(static_cast<SourceReader*>(user)->read(
        {reinterpret_cast<std::uint8_t*>(out), static_cast<std::size_t>(size)}));
}
void skip_callback(void* user, int n) {
    // The library skips backwards only within what it has buffered itself.
    if (n > 0) static_cast<SourceReader*>(user)->skip(static_cast<std::uint64_t>(n));
}
int eof_callback(void* user) { return static_cast<SourceReader*>(user)->at_end() ? 1 : 0; }

// The initialisers follow the member order of stbi_io_callbacks: read, skip, eof.
constexpr stbi_io_callbacks kCallbacks{read_callback, skip_callback, eof_callback};

}  // namespace

// Decodes from memory when the source already holds its bytes, otherwise through the callbacks.
// The header is probed first, so the limits are checked before the library allocates any pixels.
Result<Picture> decode_bmp_tga(ImageSource& source, const DecodeLimits& limits) {
    const std::optional<ImageBytes> bytes = source.in_memory();
    // The library takes the length as an int, so a larger buffer would not survive the cast below.
    if (bytes && bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return Error(ErrorKind::InvalidData, msg("Picture file too large"));
    const auto* data = bytes ? reinterpret_cast<const stbi_uc*>(bytes->data()) : nullptr;
    const int length = bytes ? static_cast<int>(bytes->size()) : 0;
    int width = 0, height = 0, channels = 0;
    // stbi_failure_reason may return null, hence the fixed text as a last resort.
    auto failed = [&source] {
        const char* reason = stbi_failure_reason();
        return source.failure_or(reason ? Error(ErrorKind::InvalidData, std::string(reason)) : Error(ErrorKind::InvalidData, msg("Cannot decode the picture")));
    };
    // Probing consumes bytes, so the load below gets a SourceReader of its own instead of going on
    // where this one stopped.
    SourceReader probe(source);
    const int known = bytes ? stbi_info_from_memory(data, length, &width, &height, &channels)
                            : stbi_info_from_callbacks(&kCallbacks, &probe, &width, &height, &channels);
    if (!known) return failed();
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits);
        !s)
        return std::move(s).take_error();
    SourceReader reader(source);
    // The final 4 forces RGBA output whatever the file stores, while channels still reports the
    // file's own count. A 2 by 3 picture thus gives 24 bytes, the layout the copy below relies on.
    stbi_uc* pixels = bytes ? stbi_load_from_memory(data, length, &width, &height, &channels, 4)
                            : stbi_load_from_callbacks(&kCallbacks, &reader, &width, &height, &channels, 4);
    if (!pixels) return failed();
    Picture picture = Picture::blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::memcpy(picture.rgba.data(), pixels, picture.rgba.size());
    stbi_image_free(pixels);
    return picture;
}

}  // namespace varnwick
