/*
 * Reads HEIF pictures through libheif at their full sample depth and widens the samples to 16
 * bits. Each of the HEIF queries opens the file anew with `open_deep_primary`, which yields a
 * context and the handle of the primary image; nothing is kept between calls. Decoding checks the
 * sizes before libheif is asked for pixels, then checks the buffer it returns before copying from
 * it. The depth and profile queries report no errors and fall back to 8 bits or an empty profile.
 */
#include "infra/imgconv/heif_deep.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "infra/preview/heif_items.hpp"

namespace varnwick {
namespace {

struct DeepContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct DeepHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct DeepImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct DeepOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

Error deep_heif_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error deep_heif_error(const heif_error& e) {
    if (!e.message) return deep_heif_error(msg("{}: unknown error", "HEIF"));
    return deep_heif_error(msg("{} error: {}", "HEIF", Message::outside(e.message)));
}

// Members are destroyed in reverse order, so the handle is released before its context.
struct DeepPrimary {
    std::unique_ptr<heif_context, DeepContextFree> context;
    std::unique_ptr<heif_image_handle, DeepHandleFree> handle;
};

Result<DeepPrimary> open_deep_primary(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    DeepPrimary p{std::unique_ptr<heif_context, DeepContextFree>(heif_context_alloc()), nullptr};
    if (!p.context) return deep_heif_error(msg("{}: cannot allocate a decoder", "HEIF"));
    // The cap at 2^30 keeps the cast and the added 1 within the range of int.
    heif_context_set_maximum_image_size_limit(p.context.get(), static_cast<int>(std::min<std::uint32_t>(max_side, 1u << 30)) + 1);
    // libheif keeps pointing into `bytes`, which must therefore outlive the returned DeepPrimary.
    heif_error e = heif_context_read_from_memory_without_copy(p.context.get(), bytes.data(), bytes.size(), nullptr);
    if (e.code != heif_error_Ok) return deep_heif_error(e);
    heif_image_handle* handle = nullptr;
    e = heif_context_get_primary_image_handle(p.context.get(), &handle);
    if (e.code != heif_error_Ok) return deep_heif_error(e);
    p.handle.reset(handle);
    return p;
}

}  // namespace

Picture picture_of_deep(const DeepPicture& deep) {
    Picture out = Picture::blank(deep.width, deep.height);
    // Adding half the divisor rounds to nearest: 32768 gives (8355840 + 32767) / 65535 = 128, and
    // 65535 gives 255. The largest sum stays far below 2^32.
    for (std::size_t i = 0; i < deep.rgba.size(); ++i)
        out.rgba[i] = static_cast<std::uint8_t>((deep.rgba[i] * 255u + 32767u) / 65535u);
    return out;
}

int heif_primary_bit_depth(std::span<const std::uint8_t> bytes) {
    auto opened = open_deep_primary(bytes, 16384);
    if (!opened) return 8;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(opened->handle.get());
    // libheif reports an undefined depth as a negative number.
    return bits > 0 ? bits : 8;
}

Result<DeepPicture> heif_decode_deep(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    if (Status s = heif_check_item_sizes(bytes, limits); !s) return std::move(s).take_error();
    auto opened = open_deep_primary(bytes, limits.max_width);
    if (!opened) return std::move(opened).take_error();
    heif_image_handle* handle = opened->handle.get();
    const int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0) return deep_heif_error(msg("{}: image has no pixels", "HEIF"));
    // The ispe size is the one declared before rotation and crop. Checking the larger of both
    // refuses a picture cropped to 100 pixels from a coded width of 20000 when the limit is 16384.
    // `width` and `height` are above 0 here, so the casts to unsigned cannot meet a negative
    // value.
    const int coded_width = heif_image_handle_get_ispe_width(handle);
    const int coded_height = heif_image_handle_get_ispe_height(handle);
    if (static_cast<std::uint32_t>(std::max(width, coded_width)) > limits.max_width ||
        static_cast<std::uint32_t>(std::max(height, coded_height)) > limits.max_height)
        return image_size_limit_error();
    // Eight bytes a pixel: the limit is checked before the decoder allocates.
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits, 8);
        !s)
        return std::move(s).take_error();
    std::unique_ptr<heif_decoding_options, DeepOptionsFree> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0;
    // Left on, this would have libheif reduce the samples to 8 bits.
    options->convert_hdr_to_8bit = 0;
    heif_image* raw = nullptr;
    heif_error e =
        heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBBAA_LE, options.get());
    if (e.code != heif_error_Ok) return deep_heif_error(e);
    std::unique_ptr<heif_image, DeepImageFree> image(raw);
    // The output is sized from the handle, so the decoded image must have the same size before
    // rows are copied.
    if (heif_image_get_width(raw, heif_channel_interleaved) != width ||
        heif_image_get_height(raw, heif_channel_interleaved) != height)
        return deep_heif_error(msg("{}: inconsistent image dimensions", "HEIF"));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved);
    // From 9 to 16 bits the shift is 7 down to 0 and `bits - shift` stays at least 2, as the
    // widening below requires.
    if (!plane || stride < width * 8 || bits < 9 || bits > 16) return deep_heif_error(msg("{}: invalid pixel buffer", "HEIF"));
    // The decoder gives samples in their own range (0…1023 for 10 bits);
    // repeating the top bits below them spreads that over 0…65535, so black
    // stays 0 and white becomes 65535.
    const unsigned shift = static_cast<unsigned>(16 - bits);
    DeepPicture out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    std::vector<std::uint16_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        // Rows of the plane may be padded, so they are found by `stride`, while the output is
        // packed.
        const std::uint8_t* row = plane + std::size_t(y) * stride;
        std::uint16_t* to = out.rgba.data() + std::size_t(y) * width * 4;
        for (std::size_t i = 0; i < std::size_t(width) * 4; ++i) {
            // Put together from single bytes, so neither the processor's byte order nor alignment
            // matters; the minimum stops a value above the range from spilling past 16 bits.
            const unsigned v = std::min<unsigned>(row[2 * i] | unsigned(row[2 * i + 1]) << 8, (1u << bits) - 1);
            // At 10 bits, 1023 gives 65472 | 63 = 65535 and 512 gives 32768 | 32 = 32800; at 16
            // bits the value is unchanged.
            to[i] = static_cast<std::uint16_t>(v << shift | v >> (bits - shift));
        }
    }
    return out;
}

std::vector<std::uint8_t> heif_icc_profile(std::span<const std::uint8_t> bytes) {
    auto opened = open_deep_primary(bytes, 16384);
    if (!opened) return {};
    heif_image_handle* handle = opened->handle.get();
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty()) return {};
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) return {};
    return profile;
}

}  // namespace varnwick
