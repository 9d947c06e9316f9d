/*
 * Opens the source and asks the reader only for the extras that the chosen output can carry, so
 * that nothing is kept in vain.
 */
#include "infra/imgconv/imgconv_decode.hpp"

#include "core/convert_naming.hpp"
#include "domain/unicode_text.hpp"
#include "infra/imgconv/picture_read.hpp"
#include "infra/imgconv/source_file.hpp"

namespace varnwick {

Result<DecodedImage> imgconv_decode(const std::string& source, const ConvertSettings& settings,
                                    const CancelFlag& cancel, DecodeMemoryGate* gate) {
    auto file = FileImageSource::open(source, cancel);
    if (!file) return std::move(file).take_error();
    const bool jpeg_or_png = settings.format == ImageFormat::Jpeg || settings.format == ImageFormat::Png;
    PictureReadWants wants;
    // EXIF and ICC are handed to the JPEG and PNG encoders alone.
    wants.exif = settings.keep_exif && jpeg_or_png;
    wants.icc = jpeg_or_png;
    // 16-bit samples are wanted just for the two formats whose encoders accept them.
    wants.deep = settings.format == ImageFormat::Png || settings.format == ImageFormat::Tiff;
    return read_picture_for_conversion(*file, ascii_lower(convert_file_extension(source).value_or("")),
                                       imgconv_is_heif_path(source), wants, gate);
}

}  // namespace varnwick
