#include "infra/imgconv/imgconv_convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "domain/language.hpp"
#include "domain/path_text.hpp"
#include "infra/imgconv/exif_update.hpp"
#include "infra/imgconv/image_encoders.hpp"
#include "infra/imgconv/imgconv_decode.hpp"
#include "infra/imgconv/qoi_codec.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// A JPEG APP1 segment holds 65,535 bytes with its length and "Exif\0\0".
constexpr std::size_t kJpegExifMax = 65527;

std::string random_letters(std::size_t n) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += kAlphabet[pick(engine)];
    return out;
}

struct TempFile {
    std::string path;
    int fd = -1;
};

// Made with open's O_EXCL and mode 0666, so the umask gives the output the
// permissions any new file of the user gets.
Result<TempFile> create_temp_in(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = ".varnwick-convert-" + random_letters(6);
        TempFile t{folder.empty() ? name : path_join(folder, name), -1};
        if (platform::has_nul(t.path)) return platform::error_from_errno(EINVAL);
        t.fd = ::open(t.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (t.fd >= 0) return t;
        if (errno != EEXIST) return platform::error_from_errno(errno);
    }
    return platform::error_from_errno(EEXIST);
}

bool destination_exists(const std::string& path) {
    struct stat st {};
    return !platform::has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

// Renames without replacing: the kernel refuses when the name is taken.
int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a hard link fails on an existing name.
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

ConvertOutcome failed(std::string text) { return {ConvertResult::Failed, std::move(text)}; }

}  // namespace

Status imgconv_encode(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink, bool with_icc) {
    std::vector<std::uint8_t> exif;
    if (image.exif) {
        if (settings.format == ImageFormat::Jpeg && image.exif->size() > kJpegExifMax) {
            return Error(ErrorKind::InvalidData,
                         std::string(tr("The original EXIF is too large for JPEG. Choose PNG or turn off EXIF preservation.",
                                        "Данные EXIF слишком велики для JPEG. Выберите PNG или отключите сохранение EXIF.")));
        }
        exif = *image.exif;
        if (!exif_update_for_output(exif, image.picture.width, image.picture.height)) {
            return Error(ErrorKind::InvalidData, std::string(tr("Cannot preserve malformed EXIF metadata",
                                                                "Не удалось сохранить повреждённые данные EXIF")));
        }
    }
    EmbeddedMetadata meta;
    if (with_icc) meta.icc_profile = image.icc_profile;
    meta.exif = exif;
    const int quality = effective_quality(settings);
    const Picture& p = image.picture;
    const bool alpha = image.has_alpha;
    switch (settings.format) {
        case ImageFormat::Jpeg:
            return encode_jpeg(alpha ? imgconv_flatten_on_white(p) : p, quality, meta, sink);
        case ImageFormat::Png:
            return encode_png(p, image.deep ? &*image.deep : nullptr, alpha, settings.png_compression, meta, sink);
        case ImageFormat::WebP:
            return settings.lossless ? encode_webp_lossless(p, alpha, sink) : encode_webp_lossy(p, quality, sink);
        case ImageFormat::Avif:
            return encode_avif(p, alpha, quality, sink);
        case ImageFormat::Bmp:
            return encode_bmp(p, alpha, sink);
        case ImageFormat::Tiff:
            return encode_tiff(p, image.deep ? &*image.deep : nullptr, alpha, sink);
        case ImageFormat::Gif:
            return encode_gif(p, sink);
        case ImageFormat::Ico:
            return encode_ico(p, sink);
        case ImageFormat::Tga:
            return encode_tga(p, alpha, sink);
        case ImageFormat::Qoi:
            return qoi_encode(p, alpha ? 4 : 3, sink);
    }
    return Error(ErrorKind::Unsupported, "unsupported format");
}

Status imgconv_encoded_size(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink) {
    return imgconv_encode(image, settings, sink, false);
}

ConvertOutcome imgconv_convert_one(const ConvertItem& item, const ConvertSettings& settings) {
    const bool replace = settings.replace_existing;
    if (!replace && destination_exists(item.destination)) return {ConvertResult::SkippedExisting, {}};
    auto image = imgconv_decode(item.source, settings);
    if (!image) return failed(image.error().text);
    const std::string folder(path_parent(item.destination).value_or(std::string_view{}));
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return failed(platform::error_from_errno(ec.value()).text);
    }
    auto temp = create_temp_in(folder);
    if (!temp) return failed(temp.error().text);
    auto discard = [&](std::string text) {
        if (temp->fd >= 0) ::close(temp->fd);
        ::unlink(temp->path.c_str());
        return failed(std::move(text));
    };
    FileSink sink(temp->fd);
    if (Status s = imgconv_encode(*image, settings, sink, true); !s) return discard(s.error().text);
    if (Status s = sink.flush(); !s) return discard(s.error().text);
    if (settings.keep_modified_time) {
        struct stat st {};
        if (::stat(item.source.c_str(), &st) == 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            (void)::futimens(temp->fd, times);
        }
    }
    if (::fsync(temp->fd) != 0) return discard(platform::error_from_errno(errno).text);
    const int closed = ::close(temp->fd);
    temp->fd = -1;
    if (closed != 0) return discard(platform::error_from_errno(errno).text);
    if (replace) {
        if (::rename(temp->path.c_str(), item.destination.c_str()) != 0)
            return discard(platform::error_from_errno(errno).text);
        return {ConvertResult::Converted, {}};
    }
    const int err = rename_no_replace(temp->path.c_str(), item.destination.c_str());
    if (err == 0) return {ConvertResult::Converted, {}};
    ::unlink(temp->path.c_str());
    if (err == EEXIST) return {ConvertResult::SkippedExisting, {}};
    return failed(platform::error_from_errno(err).text);
}

}  // namespace varnwick
