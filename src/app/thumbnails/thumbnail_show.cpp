/*
 * Links the thumbnail cache to drawing. thumbnails_frame lends the cache out through the shared
 * frame pointer, and thumbnail_show reads it from there, so the first must run before the rows are
 * painted. Without a cache or a ready texture nothing is drawn.
 */
#include "app/thumbnails/thumbnail_show.hpp"

#include <algorithm>
#include <cmath>

#include "app/thumbnails/thumbnail_worker.hpp"

namespace varnwick {
namespace {

// Rounds in physical pixels and returns to points: at 1.5 pixels per point, 10.2 becomes 15.3,
// then 15, then 10.
float on_pixel(float v, float ppp) { return std::round(v * ppp) / ppp; }

}  // namespace

void thumbnails_frame(std::unique_ptr<ThumbnailCache>& cache, const RepaintNotifier& repaint) {
    if (!cache) cache = std::make_unique<ThumbnailCache>(thumbnail_thread_starter(repaint));
    cache->frame_start();
    set_frame_thumbnails(cache.get());
}

ImRect thumbnail_paint_rect(const ImRect& box, std::uint32_t width, std::uint32_t height, float pixels_per_point) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float by_width = box.GetWidth() / w, by_height = box.GetHeight() / h;
    // The smaller ratio keeps both sides inside: 160 × 80 in a 40 × 40 box gives 0.25 and 0.5, so
    // 40 × 20 is painted.
    float scale = std::min(by_width, by_height);
    if (std::isnan(scale)) scale = by_width;
    const ImVec2 c = box.GetCenter();
    const float half_w = w * scale * 0.5f, half_h = h * scale * 0.5f;
    const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
    return ImRect(on_pixel(c.x - half_w, ppp), on_pixel(c.y - half_h, ppp), on_pixel(c.x + half_w, ppp),
                  on_pixel(c.y + half_h, ppp));
}

bool thumbnail_show(ImDrawList* dl, const std::string& path, std::uint64_t size, OptFileTime modified,
                    const ImRect& box) {
    ThumbnailCache* cache = frame_thumbnails();
    if (cache == nullptr) return false;
    // Use the pointer before the next lookup, which may evict the entry it leads into.
    const PictureTexture* texture = cache->lookup(ThumbnailKey{path, size, modified});
    if (texture == nullptr) return false;
    const ImGuiIO& io = ImGui::GetIO();
    const float ppp = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    const ImRect r = thumbnail_paint_rect(box, texture->width(), texture->height(), ppp);
    dl->AddImage(texture->id(), r.Min, r.Max);
    return true;
}

}  // namespace varnwick
