#pragma once
// What the file rows call in the thumbnail grid: the frame's cache and the
// painting of one thumbnail into a cell's icon box.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/thumbnails/thumbnail_cache.hpp"
#include "core/repaint.hpp"

namespace varnwick {

// The frame's start: makes the cache on first use (its loads wake the window
// through `repaint`), frees what earlier frames evicted and lends the cache
// to this frame's rows.
void thumbnails_frame(std::unique_ptr<ThumbnailCache>& cache, const RepaintNotifier& repaint);

// Where a w × h picture goes in `box`: as large as fits with its aspect kept
// (enlarged or reduced), centred, each edge on a whole physical pixel.
ImRect thumbnail_paint_rect(const ImRect& box, std::uint32_t width, std::uint32_t height, float pixels_per_point);

// Paints the file's thumbnail into `box` and answers true; false while it is
// loading or when the file gives none (the caller paints the icon).
bool thumbnail_show(ImDrawList* dl, const std::string& path, std::uint64_t size, OptFileTime modified,
                    const ImRect& box);

}  // namespace varnwick
