#pragma once
// One encoder per output format, each writing into an ImageSink. Pixels come
// as 8-bit RGBA; `alpha` says whether the output keeps the alpha channel.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/imgconv/image_sink.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

struct EmbeddedMetadata {
    std::span<const std::uint8_t> icc_profile;  // empty: none
    std::span<const std::uint8_t> exif;          // TIFF structure; empty: none
};

// Transparent areas put on white: (c·a + (255 − a)·255 + 127) / 255, alpha 255.
Picture imgconv_flatten_on_white(const Picture& picture);

// 8-bit RGB rows (alpha dropped).
std::vector<std::uint8_t> rgb_rows_of(const Picture& picture);

Status encode_jpeg(const Picture& opaque, int quality, const EmbeddedMetadata& meta, ImageSink& sink);
// `level` 0 fast, 1 default, 2 best. With `deep`, its 16-bit samples are
// written instead of the 8-bit picture's (PNG and TIFF hold them).
Status encode_png(const Picture& picture, const DeepPicture* deep, bool alpha, int level, const EmbeddedMetadata& meta,
                  ImageSink& sink);
Status encode_webp_lossy(const Picture& picture, int quality, ImageSink& sink);
Status encode_webp_lossless(const Picture& picture, bool alpha, ImageSink& sink);
Status encode_avif(const Picture& picture, bool alpha, int quality, ImageSink& sink);
Status encode_bmp(const Picture& picture, bool alpha, ImageSink& sink);
Status encode_tga(const Picture& picture, bool alpha, ImageSink& sink);
Status encode_tiff(const Picture& picture, const DeepPicture* deep, bool alpha, ImageSink& sink);
Status encode_gif(const Picture& picture, ImageSink& sink);
// Pictures over 256 a side are reduced to fit 256 × 256 first.
Status encode_ico(const Picture& picture, ImageSink& sink);

// "WebP error: {}" with the name of libwebp's status.
Message imgconv_webp_error_text(int status);

}  // namespace varnwick
