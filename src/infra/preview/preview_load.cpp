/*
 * Picks a reader by a location's extension and packs what it returns, with a summary line, into
 * one of the four content types. preview_load tries SID, PRG/USR, CRT and disk images first, then
 * files in a disk image within an archive; the rest goes to preview_load_file. That function reads
 * the bytes, then checks them as text or decodes them as a picture. preview_decode_image calls it
 * with a metadata slot, which widens the accepted extensions.
 */
#include "infra/preview/preview_load.hpp"

#include <fmt/format.h>

#include "domain/container_kind.hpp"
#include "domain/message.hpp"
#include "domain/media_path.hpp"
#include "domain/texts.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/preview/disk_preview.hpp"
#include "infra/preview/exif_reader.hpp"
#include "infra/preview/hex_preview.hpp"
#include "infra/preview/host_decode.hpp"
#include "infra/preview/image_decode.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"
#include "infra/preview/sid_header.hpp"

namespace varnwick {
namespace {

// A file inside a D64 image that is itself a member of an archive, told by
// the names along the path.
bool path_in_d64_member(const std::string& location) {
    // Expects the innermost container first: for /a/x.zip/disk.d64/readme the front prefix has to
    // end at disk.d64 and a later one at x.zip. A front prefix as long as the location names the
    // image itself, not a file in it.
    const std::vector<std::size_t> prefixes = container_candidates(location);
    if (prefixes.size() < 2 || prefixes.front() >= location.size()) return false;
    if (!names_disk_image(std::string_view(location).substr(0, prefixes.front()))) return false;
    for (std::size_t i = 1; i < prefixes.size(); ++i)
        if (names_archive(std::string_view(location).substr(0, prefixes[i]))) return true;
    return false;
}

// The note has 4096 fixed in its text, so it must change together with kViewerMaxSide. A 5000 by
// 3000 source gets the note at a max_side of 4096, but not at 2048.
Message picture_info(std::uint64_t full_size, std::uint32_t max_side, std::uint32_t source_width,
                     std::uint32_t source_height) {
    Message info = preview_size(full_size);
    if (max_side >= kViewerMaxSide && std::max(source_width, source_height) > max_side)
        info += msg(" · reduced to 4096 px");
    return info;
}

}  // namespace

// Has no error result: bytes that do not pass the text check go to the hex view with the same
// info.
PreviewContent preview_member_text(std::span<const std::uint8_t> bytes, std::uint64_t full_size, bool checked) {
    const bool truncated = bytes.size() < full_size;
    Message info = preview_size(full_size);
    if (truncated) info += msg(" · showing the beginning");
    if (!checked) info += preview_unchecked_note();
    auto text = decode_preview_text(bytes, truncated);
    if (text) return PreviewText{Message::outside(std::move(*text)), std::move(info)};
    return PreviewBytes{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(info)};
}

Result<PreviewContent> preview_load_file(const std::string& location, const CancelFlag& cancel, std::uint32_t max_side,
                                         PhotoMetadata* metadata) {
    const std::string extension = preview_extension(location);
    const bool own_decoder = is_image_extension(extension);
    const bool picture = own_decoder || (metadata && has_extension_in(location, kPhotoExtensions));
    if (!picture && !is_text_extension(extension)) return not_text_error();
    // A text may be cut at its limit, a picture may not, since a decoder needs the whole file. A 2
    // MiB log gives its first 512 KiB, while a 70 MiB picture fails as too large.
    const std::uint64_t limit = picture ? kPreviewPictureLimit : kPreviewTextLimit;
    auto read = preview_read(location, limit, !picture, cancel);
    if (!read) return std::move(read).take_error();
    if (cancel.is_cancelled()) return preview_interrupted();

    if (!picture) {
        auto text = decode_preview_text(read->bytes, read->full_size > read->bytes.size());
        if (!text) return std::move(text).take_error();
        return PreviewContent(
            PreviewText{Message::outside(std::move(*text)), preview_text_info(read->full_size, read->checked)});
    }
    if (read->full_size > kPreviewPictureLimit || read->bytes.size() > kPreviewPictureLimit)
        return too_large_to_preview_error();
    // Filled before decoding, so the caller's slot can hold data even when the load then fails.
    if (metadata) *metadata = read_photo_metadata(read->bytes);

    PreviewImage image;
    if (own_decoder) {
        auto decoded = decode_preview_image(extension, read->bytes, max_side);
        if (!decoded) return std::move(decoded).take_error();
        image.source_width = decoded->source_width;
        image.source_height = decoded->source_height;
        // The target comes from the source size, because the decoder may already have returned a
        // reduced picture. If both are 4096 by 2048 the picture is moved as it is; otherwise
        // reduce_picture runs.
        const PictureSize target = fitted_size(image.source_width, image.source_height, max_side);
        image.picture = target.width == decoded->picture.width && target.height == decoded->picture.height
                            ? std::move(decoded->picture)
                            : reduce_picture(decoded->picture, target.width, target.height);
    } else {
        auto decoded = host_decode_for_preview(extension, read->bytes, max_side);
        if (!decoded) return std::move(decoded).take_error();
        image.source_width = decoded->frame_width;
        image.source_height = decoded->frame_height;
        image.picture = std::move(decoded->picture);
    }
    if (cancel.is_cancelled()) return preview_interrupted();
    image.info = picture_info(read->full_size, max_side, image.source_width, image.source_height);
    return PreviewContent(std::move(image));
}

Result<DecodedPhoto> preview_decode_image(const std::string& location, const CancelFlag& cancel,
                                          std::uint32_t max_side) {
    DecodedPhoto out{PreviewText{}, PhotoMetadata{}};
    auto content = preview_load_file(location, cancel, max_side, &out.metadata);
    if (!content) return std::move(content).take_error();
    out.content = std::move(*content);
    return out;
}

Result<PreviewContent> preview_load(const std::string& location, const CancelFlag& cancel, bool photo_mode) {
    const std::string extension = preview_extension(location);
    if (extension == "sid") {
        auto sid = sid_parse(location, cancel);
        if (!sid) return std::move(sid).take_error();
        return PreviewContent(PreviewText{std::move(sid->text), Message::outside(std::move(sid->format))});
    }
    if (extension == "prg" || extension == "usr") {
        auto bytes = hex_prg_parse(location, cancel, extension == "prg");
        if (!bytes) return std::move(bytes).take_error();
        return PreviewContent(std::move(*bytes));
    }
    if (extension == "crt") {
        auto header = crt_parse(location, cancel);
        if (!header) return std::move(header).take_error();
        // Must be built before the return moves the header away, as it reads the machine and
        // length from it.
        Message info = Message::outside(fmt::format("{} · CRT · ", crt_machine_name(header->machine))) +
                       preview_size(header->file_length);
        return PreviewContent(PreviewCartridge{std::move(*header), std::move(info)});
    }
    const DiskImageKind kind = disk_image_kind(location);
    if (kind != DiskImageKind::Other) {
        auto listing = disk_preview_read(kind, location, cancel);
        if (!listing) return std::move(listing).take_error();
        return PreviewContent(std::move(*listing));
    }
    // These files skip the extension list, so an unknown extension ends as text or hex bytes
    // instead of the not-text error. Pictures are left to preview_load_file, which reads them
    // whole.
    if (!is_image_extension(extension) && path_in_d64_member(location)) {
        auto read = preview_read(location, kPreviewTextLimit, true, cancel);
        if (!read) return std::move(read).take_error();
        return preview_member_text(read->bytes, read->full_size, read->checked);
    }
    if (photo_mode) {
        // The metadata is dropped here; the call serves to pass a slot, which lets the photo-only
        // formats through.
        auto photo = preview_decode_image(location, cancel, kViewerMaxSide);
        if (!photo) return std::move(photo).take_error();
        return std::move(photo->content);
    }
    return preview_load_file(location, cancel, kViewerMaxSide);
}

// Compiles only while each alternative has a Message named info, so a new content type needs one
// too. The reference must not outlive content.
const Message& preview_info(const PreviewContent& content) {
    return std::visit([](const auto& c) -> const Message& { return c.info; }, content);
}

}  // namespace varnwick
