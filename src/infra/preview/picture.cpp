/*
 * Shrinks and turns RGBA pictures. The reducer adds source rows into one sum per target column,
 * and writes a target row when the last source row of its block has arrived, so only one row of
 * sums is held. Whole pictures are reduced by feeding their rows through the same reducer, which
 * keeps both ways equal.
 */
#include "infra/preview/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnwick {

// For 4000 × 3000 and a limit of 1000 the ratio is 0.25, giving 1000 × 750. A limit of 0 is not
// "unlimited" here: it gives 1 × 1, so callers with that meaning must test for it first.
PictureSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    if (width == 0 || height == 0) return {width, height};
    if (width <= max_side && height <= max_side) return {width, height};
    const double ratio = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
    auto side = [ratio](std::uint32_t s) {
        const double scaled = std::round(s * ratio);
        // For 5000 × 2 and a limit of 100 the short side rounds to 0 and is raised to 1.
        return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(s)));
    };
    return {side(width), side(height)};
}

PictureReducer::PictureReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
                               std::uint32_t height, bool opaque)
    : source_height_(source_height),
      opaque_(opaque),
      out_(Picture::blank(width, height)),
      sums_(width) {
    // Where each target column's block of source columns ends.
    column_end_.resize(width);
    // Ten columns into four end at 2, 5, 7 and 10, so blocks differ by at most one column and
    // leave no gap. The product is taken in 64 bits because it can exceed 32.
    for (std::uint32_t t = 0; t < width; ++t) {
        column_end_[t] = static_cast<std::uint32_t>(std::uint64_t{t + 1} * source_width / width);
    }
}

void PictureReducer::add_row(const std::uint8_t* row) {
    // Rows after the last target row are ignored, which also keeps the write below inside the
    // picture.
    if (target_row_ >= out_.height) return;
    std::uint32_t x = 0;
    for (std::uint32_t tx = 0; tx < out_.width; ++tx) {
        const std::uint32_t end = column_end_[tx];
        Sum& s = sums_[tx];
        s.count += end - x;
        if (opaque_) {
            std::uint64_t r = 0, g = 0, b = 0;
            for (; x < end; ++x) {
                const std::uint8_t* p = row + std::size_t{x} * 4;
                r += p[0];
                g += p[1];
                b += p[2];
            }
            s.plain[0] += r;
            s.plain[1] += g;
            s.plain[2] += b;
            continue;
        }
        for (; x < end; ++x) {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            const std::uint64_t a = p[3];
            for (int c = 0; c < 3; ++c) {
                s.weighted[c] += std::uint64_t{p[c]} * a;
                s.plain[c] += p[c];
            }
            s.alpha += a;
        }
    }
    ++source_row_;
    // Same division as for the columns: five rows into two end at 2 and 5.
    const auto row_end = static_cast<std::uint32_t>(std::uint64_t{target_row_ + 1} * source_height_ / out_.height);
    if (source_row_ < row_end) return;
    std::uint8_t* target = out_.rgba.data() + std::size_t{target_row_} * out_.width * 4;
    for (std::uint32_t tx = 0; tx < out_.width; ++tx) {
        Sum& s = sums_[tx];
        if (opaque_) {
            // Every alpha is 255: the weighted sums follow from the plain ones.
            for (int c = 0; c < 3; ++c) s.weighted[c] = s.plain[c] * 255;
            s.alpha = s.count * 255;
        }
        if (s.count != 0) {
            for (int c = 0; c < 3; ++c) {
                // Half the divisor is added to round to nearest. A pixel of red 200 and alpha 255
                // beside a clear one gives red 200 and alpha 128. With no alpha at all the plain
                // mean is used, as the weighted one would divide by 0.
                const std::uint64_t v =
                    s.alpha > 0 ? (s.weighted[c] + s.alpha / 2) / s.alpha : (s.plain[c] + s.count / 2) / s.count;
                target[tx * 4 + c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
            }
            target[tx * 4 + 3] = static_cast<std::uint8_t>((s.alpha + s.count / 2) / s.count);
        }
        // The sums start again from zero for the next target row.
        s = Sum{};
    }
    ++target_row_;
}

// Moves the picture out, so the reducer is finished afterwards. Target rows whose block was not
// completed are still all zero.
Picture PictureReducer::take() { return std::move(out_); }

Picture reduce_picture(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = picture.width, h = picture.height;
    // The inner max keeps the upper bound at 1 or more, as clamp needs, even for an empty picture.
    width = std::clamp<std::uint32_t>(width, 1, std::max<std::uint32_t>(w, 1));
    height = std::clamp<std::uint32_t>(height, 1, std::max<std::uint32_t>(h, 1));
    if (w == 0 || h == 0 || (width == w && height == h)) return picture;
    PictureReducer reducer(w, h, width, height, false);
    for (std::uint32_t y = 0; y < h; ++y) reducer.add_row(picture.rgba.data() + std::size_t{y} * w * 4);
    return reducer.take();
}

Picture orient_picture(Picture picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    // Orientations 5 to 8 swap the sides.
    const bool turned = orientation >= 5;
    Picture out = Picture::blank(turned ? h : w, turned ? w : h);
    const std::uint8_t* in = picture.rgba.data();
    std::uint8_t* dst = out.rgba.data();
    // Walks the target and looks up the source of each pixel, so every target pixel is written
    // once.
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                // A quarter turn clockwise: from a stored 3 × 2 picture, target (0, 0) takes
                // source (0, 1), the bottom left corner.
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                // A quarter turn the other way: target (0, 0) takes the stored top right corner.
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
            }
            std::memcpy(dst + (std::size_t{y} * out.width + x) * 4, in + (std::size_t{sy} * w + sx) * 4, 4);
        }
    }
    return out;
}

}  // namespace varnwick
