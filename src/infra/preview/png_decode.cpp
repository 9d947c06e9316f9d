// PNG through libpng's simplified interface: every colour type and depth
// comes out as 8-bit RGBA. A file is read as the decoder asks for it.
#include <png.h>

#include <string>

#include "infra/preview/decoders.hpp"
#include "platform/read_stream.hpp"

namespace varnwick {

Result<Picture> decode_png(ImageSource& source, const DecodeLimits& limits) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    auto failed = [&image, &source]() {
        std::string message = image.message[0] ? image.message : "PNG decoding failed";
        // The library's stream reader calls any short read an error; the
        // file ended early, as the memory reader says.
        if (message == "Read Error" && !source.in_memory()) message = "read beyond end of data";
        png_image_free(&image);
        return source.failure_or(Error(ErrorKind::InvalidData, message));
    };
    SourceReader reader(source);
    platform::StreamRead read = [&reader](char* out, std::size_t n) -> long {
        const std::size_t got = reader.read({reinterpret_cast<std::uint8_t*>(out), n});
        return got == 0 && reader.failed() ? -1 : static_cast<long>(got);
    };
    platform::ReadStream stream;
    if (auto bytes = source.in_memory()) {
        if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return failed();
    } else {
        stream = platform::open_read_stream(read);
        if (!stream) return Error(ErrorKind::OutOfMemory, msg("{}: cannot open the file's stream", "PNG"));
        if (!png_image_begin_read_from_stdio(&image, stream.get())) return failed();
    }
    if (Status s = check_decode_limits(image.width, image.height, limits); !s) {
        png_image_free(&image);
        return std::move(s).take_error();
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture = Picture::blank(image.width, image.height);
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return failed();
    png_image_free(&image);
    return picture;
}

}  // namespace varnwick
