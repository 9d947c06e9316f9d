#pragma once
// Small pictures of image files for the thumbnail grid, kept as toolkit
// textures. A lookup costs the cell one non-blocking poll and a walk of at
// most 128 entries; a missing picture is decoded by one "file-thumbnail"
// worker at a time, and every finished load wakes the window so that the
// next frame collects it and starts the next one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/viewers/texture_store.hpp"
#include "core/channel.hpp"
#include "domain/file_entry.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

// One version of one file: a file whose size or time changed is another key.
struct ThumbnailKey {
    std::string path;
    std::uint64_t size = 0;
    OptFileTime modified;
};

// Paths compare as paths (either slash separates); size and time exactly.
bool thumbnail_key_matches(const ThumbnailKey& a, const ThumbnailKey& b);

// The worker's one message: the picture, or nothing when the file gave none.
using ThumbnailMessage = std::optional<Picture>;

// Starts the load of one file on its own thread, which sends exactly one
// message (or dies without one). False when no thread could be started.
using ThumbnailStarter = std::function<bool(const std::string& path, Sender<ThumbnailMessage> reply)>;

class ThumbnailCache {
public:
    static constexpr std::size_t kMaxEntries = 128;

    explicit ThumbnailCache(ThumbnailStarter starter);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // Once per frame before drawing: frees the textures evicted while the
    // previous frames were built (those frames have been rendered since).
    void frame_start();

    // Collects a finished load, then answers the key's texture (moved to the
    // front), or null while it is unknown, loading or gave no picture. An
    // unknown key starts a load when none runs.
    const PictureTexture* lookup(const ThumbnailKey& key);

    std::size_t entries() const { return entries_.size(); }
    bool loading() const { return pending_.has_value(); }
    std::size_t retired() const { return retired_.size(); }
    // Whether the key has an entry (picture or failure), without touching the order.
    bool holds(const ThumbnailKey& key) const;

private:
    struct Entry {
        ThumbnailKey key;
        PictureTexture texture;  // empty: the file gave no picture
    };
    struct Pending {
        ThumbnailKey key;
        Receiver<ThumbnailMessage> reply;
    };
    void collect();
    void store(ThumbnailKey key, PictureTexture texture);

    ThumbnailStarter starter_;
    std::list<Entry> entries_;  // most recently used first
    std::optional<Pending> pending_;
    // Evicted during this frame, which may still draw them.
    std::vector<PictureTexture> retired_;
};

// The cache the rows draw from this frame; null outside a frame of the
// program. A cache that goes away takes itself out.
ThumbnailCache* frame_thumbnails();
void set_frame_thumbnails(ThumbnailCache* cache);

}  // namespace varnwick
