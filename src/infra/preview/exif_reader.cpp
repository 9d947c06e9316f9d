/*
 * Extracts orientation, camera and capture time from EXIF data with libexif. For a whole file, the
 * sniffed format decides how the EXIF block is found; the block is then loaded into a library
 * object that lives only for the one call. Fields are checked before use, and a missing or
 * unusable one becomes an empty optional, not an error.
 */
#include "infra/preview/exif_reader.hpp"

#include <libexif/exif-data.h>

#include <memory>
#include <string>
#include <vector>

#include "domain/unicode_text.hpp"
#include "infra/preview/heif_decode.hpp"
#include "infra/preview/host_decode.hpp"
#include "infra/preview/image_headers.hpp"

namespace varnwick {
namespace {

using Bytes = std::span<const std::uint8_t>;

struct ExifDataFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifHandle = std::unique_ptr<ExifData, ExifDataFree>;

// The block as the EXIF library reads it: behind an "Exif\0\0" header, and
// without the library's "repairs", which would invent missing tags.
ExifHandle load(Bytes tiff_block) {
    // A TIFF header alone takes 8 bytes. The upper bound keeps the size valid as an unsigned int
    // after the 6 header bytes are added.
    if (tiff_block.size() < 8 || tiff_block.size() > 0xFFFF'FFF0u) return nullptr;
    ExifHandle data(exif_data_new());
    if (!data) return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    std::vector<unsigned char> buffer;
    buffer.reserve(tiff_block.size() + 6);
    buffer.insert(buffer.end(), {'E', 'x', 'i', 'f', 0, 0});
    buffer.insert(buffer.end(), tiff_block.begin(), tiff_block.end());
    exif_data_load_data(data.get(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    return data;
}

// Cuts the value at its first zero byte, or takes all of it when there is none, since the entry's
// size may include a terminator. The 256-byte limit applies after trimming. The result is a copy
// because the entry's memory goes away with the ExifData.
std::optional<std::string> text_field(ExifData* data, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
    if (!e || e->format != EXIF_FORMAT_ASCII || e->components < 1 || !e->data) return std::nullopt;
    std::string_view raw(reinterpret_cast<const char*>(e->data), e->size);
    raw = raw.substr(0, raw.find('\0'));
    if (!is_valid_utf8(raw)) return std::nullopt;
    const std::string_view trimmed = trim_unicode_space(raw);
    if (trimmed.empty() || trimmed.size() > 256) return std::nullopt;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const auto c = next_code_point(trimmed, pos);
        // Refuses the control characters 0 to 31 and 127 to 159, so a line break inside a value
        // drops the whole field.
        if (!c || *c < 32 || (*c >= 127 && *c <= 159)) return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace

std::optional<int> exif_orientation(Bytes tiff_block) {
    ExifHandle data = load(tiff_block);
    if (!data) return std::nullopt;
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes, so an entry with less data must be turned away here.
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || !e->data || e->size < 2) return std::nullopt;
    // The block's own byte order matters: the bytes 00 06 are 6 in big-endian order but 1536 in
    // little-endian, which the range test would reject.
    const int value = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
    if (value < 1 || value > 8) return std::nullopt;
    return value;
}

std::optional<std::string> camera_text(const std::optional<std::string>& make,
                                       const std::optional<std::string>& model) {
    if (make && model) {
        const std::string m = full_lower(*make), mo = full_lower(*model);
        // Make "Abc" with model "ABC 10" gives "ABC 10", and with model "X10" gives "Abc X10". A
        // model shorter than the make cannot match, so both are joined.
        if (mo.compare(0, m.size(), m) == 0) return *model;
        return *make + " " + *model;
    }
    if (make) return make;
    return model;
}

PhotoMetadata exif_photo_metadata(Bytes tiff_block) {
    ExifHandle data = load(tiff_block);
    if (!data) return {};
    PhotoMetadata out;
    out.camera = camera_text(text_field(data.get(), EXIF_IFD_0, EXIF_TAG_MAKE),
                             text_field(data.get(), EXIF_IFD_0, EXIF_TAG_MODEL));
    // The capture time is looked up in the EXIF sub-directory, while make and model come from the
    // main one; each can be absent without affecting the others.
    out.taken = text_field(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    return out;
}

PhotoMetadata read_photo_metadata(Bytes bytes) {
    const SniffedFormat format = sniff_image_format(bytes);
    // HEIF and AVIF hold EXIF as an item inside their container, so the item is fetched first and
    // its TIFF block taken from it. If what arrives is under 8 bytes, the result is two empty
    // fields.
    if (format == SniffedFormat::Heif) return exif_photo_metadata(exif_item_tiff_block(heif_exif_item(bytes)));
    if (format == SniffedFormat::Avif) return exif_photo_metadata(exif_item_tiff_block(avif_exif_item(bytes)));
    return exif_photo_metadata(exif_tiff_block(format, bytes));
}

}  // namespace varnwick
