/*
 * Turns a HEIF file in memory into a packed RGBA picture, or pulls out its EXIF bytes without
 * decoding any pixels. Both paths open the file through the same helper, which returns the library
 * context together with the primary image's handle. Decoding first checks the sizes found in the
 * container, then those the library reports, and after decoding compares the result with what was
 * promised before copying it. Library objects sit in owning pointers, so an early return releases
 * them.
 */
#include "infra/preview/heif_decode.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string>

#include "infra/preview/heif_items.hpp"

namespace varnwick {
namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;

// Both overloads give InvalidData; the one below wraps the library's own text and falls back to a
// fixed one when the message is null.
Error heif_error_of(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error heif_error_of(const heif_error& e) {
    if (!e.message) return heif_error_of(msg("{}: unknown error", "HEIF"));
    return heif_error_of(msg("{} error: {}", "HEIF", Message::outside(e.message)));
}

// The context over the caller's bytes and its primary image.
Result<std::pair<Context, Handle>> open_primary(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    Context context(heif_context_alloc());
    if (!context) return heif_error_of(msg("{}: cannot allocate a decoder", "HEIF"));
    // One above the permitted side, so that an image of exactly max_side passes however the
    // library compares: 16384 gives 16385. The exact comparison is made in
    // heif_decode_for_preview.
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(max_side) + 1);
    // The context refers to the caller's bytes instead of copying them, so they must stay alive as
    // long as the context does.
    heif_error e = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
    if (e.code != heif_error_Ok) return heif_error_of(e);
    heif_image_handle* handle = nullptr;
    e = heif_context_get_primary_image_handle(context.get(), &handle);
    if (e.code != heif_error_Ok) return heif_error_of(e);
    // A pair destroys its second member first, so the handle is released before the context.
    return std::make_pair(std::move(context), Handle(handle));
}

}  // namespace

Result<Picture> heif_decode_for_preview(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    // The decoder allocates a derived image's canvas as its data says, and
    // checks only the sizes the container declares.
    if (Status s = heif_check_item_sizes(bytes, limits); !s) return std::move(s).take_error();
    // The library takes a single side limit, here the width's; the height is compared with its own
    // limit further down.
    auto opened = open_primary(bytes, limits.max_width);
    if (!opened) return std::move(opened).take_error();
    heif_image_handle* handle = opened->second.get();
    const int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    // The ispe size is the one before rotation and crop, while width and height are the ones
    // after.
    const int coded_width = heif_image_handle_get_ispe_width(handle);
    const int coded_height = heif_image_handle_get_ispe_height(handle);
    if (width <= 0 || height <= 0) return heif_error_of(msg("{}: image has no pixels", "HEIF"));
    // Takes the larger of the two sizes on each side. An image stored as 4000x3000 and turned to
    // 3000x4000 is checked as 4000x4000. The test above ensures that both maxima are positive, so
    // the casts can't wrap.
    if (static_cast<std::uint32_t>(std::max(width, coded_width)) > limits.max_width ||
        static_cast<std::uint32_t>(std::max(height, coded_height)) > limits.max_height)
        return image_size_limit_error();
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits);
        !s)
        return std::move(s).take_error();

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    // Transformations must be applied, because the decoded image is compared below with the
    // handle's transformed size.
    options->ignore_transformations = 0;
    // The copy below takes one byte per channel, and the buffer check requires 8 bits.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw = nullptr;
    heif_error e = heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
    if (e.code != heif_error_Ok) return heif_error_of(e);
    // Ownership is taken after the error check, since raw is set by a successful decode.
    std::unique_ptr<heif_image, ImageFree> image(raw);
    // The copy runs over width and height from the handle; a smaller decoded image would make it
    // read past the plane.
    if (heif_image_get_width(raw, heif_channel_interleaved) != width ||
        heif_image_get_height(raw, heif_channel_interleaved) != height)
        return heif_error_of(msg("{}: inconsistent image dimensions", "HEIF"));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    // The stride may exceed the row because of padding: a width of 10 needs 40 bytes, and a stride
    // of 48 passes.
    if (!plane || stride < width * 4 || heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
        return heif_error_of(msg("{}: invalid pixel buffer", "HEIF"));
    Picture picture = Picture::blank(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // Copied row by row, since the plane advances by stride while the picture's rows are packed.
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.rgba.data() + std::size_t(y) * width * 4, plane + std::size_t(y) * stride,
                    std::size_t(width) * 4);
    return picture;
}

// A failure at any step gives an empty vector, the same as having no EXIF. The side limit is fixed
// here because the caller passes no limits.
std::vector<std::uint8_t> heif_exif_item(std::span<const std::uint8_t> bytes) {
    auto opened = open_primary(bytes, 16384);
    if (!opened) return {};
    heif_image_handle* handle = opened->second.get();
    heif_item_id id = 0;
    // Room for one id, so the first Exif block listed is the one used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
    // The library writes the full metadata size into the buffer, so it is sized before the call.
    std::vector<std::uint8_t> item(heif_image_handle_get_metadata_size(handle, id));
    if (item.empty()) return {};
    if (heif_image_handle_get_metadata(handle, id, item.data()).code != heif_error_Ok) return {};
    return item;
}

}  // namespace varnwick
