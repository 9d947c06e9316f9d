#pragma once
// The load behind one thumbnail: the preview loader's picture of a file at
// most 160 pixels a side, wherever the file lies (folders, archives, disk
// images, servers), on a thread of its own.
#include <cstdint>
#include <optional>
#include <string>

#include "app/thumbnails/thumbnail_cache.hpp"
#include "core/repaint.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

inline constexpr std::uint32_t kThumbnailMaxSide = 160;

// The file's picture reduced to fit 160 × 160 and turned upright; nothing
// for a file that is too large, damaged, or not a picture at all.
std::optional<Picture> thumbnail_picture_load(const std::string& path);

// Starts a "file-thumbnail" thread per request; the thread sends its one
// message and asks the window for the frame that collects it.
ThumbnailStarter thumbnail_thread_starter(RepaintNotifier repaint);

}  // namespace varnwick
