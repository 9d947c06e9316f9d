#include "infra/preview/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnwick {

PictureSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    if (width == 0 || height == 0) return {width, height};
    if (width <= max_side && height <= max_side) return {width, height};
    const double ratio = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
    auto side = [ratio](std::uint32_t s) {
        const double scaled = std::round(s * ratio);
        return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(s)));
    };
    return {side(width), side(height)};
}

namespace {

// For each source coordinate, the target cell its block belongs to.
std::vector<std::uint32_t> block_of(std::uint32_t source, std::uint32_t target) {
    std::vector<std::uint32_t> cell(source);
    for (std::uint32_t t = 0; t < target; ++t) {
        const auto begin = static_cast<std::uint32_t>(std::uint64_t{t} * source / target);
        const auto end = static_cast<std::uint32_t>(std::uint64_t{t + 1} * source / target);
        for (std::uint32_t s = begin; s < end; ++s) cell[s] = t;
    }
    return cell;
}

}  // namespace

Picture reduce_picture(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = picture.width, h = picture.height;
    width = std::clamp<std::uint32_t>(width, 1, std::max<std::uint32_t>(w, 1));
    height = std::clamp<std::uint32_t>(height, 1, std::max<std::uint32_t>(h, 1));
    if (w == 0 || h == 0 || (width == w && height == h)) return picture;
    const std::vector<std::uint32_t> column = block_of(w, width);
    Picture out = Picture::blank(width, height);
    // Per target column of the current target row: alpha-weighted colour sums,
    // plain colour sums (for fully transparent blocks), alpha sum, count.
    struct Sum {
        std::uint64_t weighted[3];
        std::uint64_t plain[3];
        std::uint64_t alpha;
        std::uint64_t count;
    };
    std::vector<Sum> sums(width);
    for (std::uint32_t ty = 0; ty < height; ++ty) {
        std::fill(sums.begin(), sums.end(), Sum{});
        const auto y0 = static_cast<std::uint32_t>(std::uint64_t{ty} * h / height);
        const auto y1 = static_cast<std::uint32_t>(std::uint64_t{ty + 1} * h / height);
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = picture.rgba.data() + std::size_t{y} * w * 4;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = row + std::size_t{x} * 4;
                Sum& s = sums[column[x]];
                const std::uint64_t a = p[3];
                for (int c = 0; c < 3; ++c) {
                    s.weighted[c] += std::uint64_t{p[c]} * a;
                    s.plain[c] += p[c];
                }
                s.alpha += a;
                ++s.count;
            }
        }
        std::uint8_t* target = out.rgba.data() + std::size_t{ty} * width * 4;
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            const Sum& s = sums[tx];
            if (s.count == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t v =
                    s.alpha > 0 ? (s.weighted[c] + s.alpha / 2) / s.alpha : (s.plain[c] + s.count / 2) / s.count;
                target[tx * 4 + c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
            }
            target[tx * 4 + 3] = static_cast<std::uint8_t>((s.alpha + s.count / 2) / s.count);
        }
    }
    return out;
}

Picture orient_picture(Picture picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    const bool turned = orientation >= 5;
    Picture out = Picture::blank(turned ? h : w, turned ? w : h);
    const std::uint8_t* in = picture.rgba.data();
    std::uint8_t* dst = out.rgba.data();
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
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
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
