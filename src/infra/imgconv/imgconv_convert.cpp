/*
 * Turns one source picture into one output file. imgconv_convert_one skips an existing
 * destination, decodes the source under a share of the memory budget, and has the encoder write
 * into a FileSink over the descriptor handed out by safe_write. imgconv_encode prepares the
 * metadata and picks the encoder by format; it takes any ImageSink, so the size estimate runs the
 * same path with a sink that only counts. Failures come back as outcomes or statuses carrying
 * their text.
 */
#include "infra/imgconv/imgconv_convert.hpp"

#include "domain/message.hpp"
#include "infra/imgconv/decode_memory.hpp"
#include "infra/imgconv/exif_update.hpp"
#include "infra/imgconv/image_encoders.hpp"
#include "infra/imgconv/imgconv_decode.hpp"
#include "infra/imgconv/qoi_codec.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// A JPEG APP1 segment holds 65,535 bytes with its length and "Exif\0\0".
constexpr std::size_t kJpegExifMax = 65527;

// Links are not followed, so a link whose target is gone still counts as an existing destination.
bool destination_exists(const std::string& path) {
    auto meta = platform::stat_path(path, platform::Follow::No);
    return meta.ok();
}

ConvertOutcome failed(Message text) { return {ConvertResult::Failed, std::move(text)}; }

}  // namespace

Status imgconv_encode(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink, bool with_icc) {
    std::vector<std::uint8_t> exif;
    if (image.exif) {
        // The limit is 65,535 less 2 bytes of length and 6 of the Exif marker, which leaves
        // 65,527. It applies to JPEG alone.
        if (settings.format == ImageFormat::Jpeg && image.exif->size() > kJpegExifMax) {
            return Error(
                ErrorKind::InvalidData,
                msg("The original EXIF is too large for JPEG. Choose PNG or turn off EXIF preservation."));
        }
        // Works on a copy, since the image is const and the block has to be adjusted to the
        // output's width and height.
        exif = *image.exif;
        if (!exif_update_for_output(exif, image.picture.width, image.picture.height)) {
            return Error(ErrorKind::InvalidData, msg("Cannot preserve malformed EXIF metadata"));
        }
    }
    // These are spans, not copies: they point into `exif` and `image`, which must stay alive until
    // the encoder returns.
    EmbeddedMetadata meta;
    if (with_icc) meta.icc_profile = image.icc_profile;
    meta.exif = exif;
    const int quality = effective_quality(settings);
    const Picture& p = image.picture;
    const bool alpha = image.has_alpha;
    switch (settings.format) {
        case ImageFormat::Jpeg:
            // JPEG has no alpha channel, so transparent areas are blended onto white first. An
            // opaque picture is passed on as it is.
            return encode_jpeg(alpha ? imgconv_flatten_on_white(p) : p, quality, meta, sink);
        case ImageFormat::Png:
            // The 16-bit samples go to PNG and TIFF only; the other formats are encoded from the
            // 8-bit picture.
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
    return Error(ErrorKind::Unsupported, msg("unsupported format"));
}

Status imgconv_encoded_size(const DecodedImage& image, const ConvertSettings& settings, ImageSink& sink) {
    // The EXIF checks still run, so a picture whose EXIF makes the conversion fail also fails
    // here.
    return imgconv_encode(image, settings, sink, false);
}

ConvertOutcome imgconv_convert_one(const ConvertItem& item, const ConvertSettings& settings, const CancelFlag& cancel) {
    const bool replace = settings.replace_existing;
    // A first, cheap test that saves decoding. The destination can still appear later, which is
    // why the result of the write is examined again at the end.
    if (!replace && destination_exists(item.destination)) return {ConvertResult::SkippedExisting, {}};
    // The share of memory is held until the output is written.
    DecodeMemoryTicket memory(imgconv_memory_budget(), cancel);
    auto image = imgconv_decode(item.source, settings, cancel, &memory);
    if (!image) return failed(image.error().message);
    // The output is filled under one of the program's locked temporary names
    // beside it (swept by the next writer in that folder if this one dies)
    // and takes its name only complete and flushed.
    platform::SafeWriteOptions options;
    options.replace_allowed = replace;
    options.create_folder = true;
    options.flush = true;
    const Status written = platform::safe_write(item.destination, options, [&](int fd) -> Status {
        FileSink sink(fd);
        if (Status s = imgconv_encode(*image, settings, sink, true); !s) return s;
        // Up to 8 KiB may still wait in the sink, and its destruction does not write them. This
        // has to happen inside the callback, while the descriptor is in use, and before the times
        // are set, as a later write would change the modification time again.
        if (Status s = sink.flush(); !s) return s;
        // Only the modification time is the source's; a failure keeps the
        // time of writing.
        if (settings.keep_modified_time) {
            auto source = platform::stat_path(item.source, platform::Follow::Yes);
            auto own = platform::stat_fd(fd);
            // Both times are set together, so the file's own access time is read and passed back
            // unchanged.
            if (source && own) (void)platform::set_times(fd, own->accessed, source->modified);
        }
        return {};
    });
    if (written) return {ConvertResult::Converted, {}};
    // A destination that appeared meanwhile is left alone.
    if (!replace && written.error().kind == ErrorKind::AlreadyExists) return {ConvertResult::SkippedExisting, {}};
    return failed(written.error().message);
}

}  // namespace varnwick
