#include "infra/imgconv/imgconv_decode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/convert_naming.hpp"
#include "domain/unicode_text.hpp"
#include "infra/imgconv/picture_read.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    if (platform::has_nul(path)) return platform::error_from_errno(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::error_from_errno(errno);
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return platform::error_from_errno(err);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

Result<DecodedImage> imgconv_decode(const std::string& source, const ConvertSettings& settings) {
    auto bytes = read_whole_file(source);
    if (!bytes) return std::move(bytes).take_error();
    const bool jpeg_or_png = settings.format == ImageFormat::Jpeg || settings.format == ImageFormat::Png;
    PictureReadWants wants;
    wants.exif = settings.keep_exif && jpeg_or_png;
    wants.icc = jpeg_or_png;
    wants.deep = settings.format == ImageFormat::Png || settings.format == ImageFormat::Tiff;
    return read_picture_for_conversion(*bytes, ascii_lower(convert_file_extension(source).value_or("")),
                                       imgconv_is_heif_path(source), wants);
}

}  // namespace varnwick
