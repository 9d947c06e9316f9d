/*
 * Keeps thumbnail textures in a list ordered by last use and runs at most one background load at a
 * time. A lookup first takes in a finished load, then searches the list, and starts a worker only
 * when none is pending. Evicted textures wait in retired_ until the next frame_start, so that call
 * belongs before the frame's lookups.
 */
#include "app/thumbnails/thumbnail_cache.hpp"

#include <utility>

#include "domain/path_text.hpp"

namespace varnwick {

namespace {

ThumbnailCache*& frame_cache() {
    static ThumbnailCache* cache = nullptr;
    return cache;
}

}  // namespace

void set_frame_thumbnails(ThumbnailCache* cache) { frame_cache() = cache; }
ThumbnailCache* frame_thumbnails() { return frame_cache(); }

bool thumbnail_key_matches(const ThumbnailKey& a, const ThumbnailKey& b) {
    return a.size == b.size && a.modified == b.modified && paths_equal(a.path, b.path);
}

ThumbnailCache::ThumbnailCache(ThumbnailStarter starter) : starter_(std::move(starter)) {}

// Clears the shared pointer only while it names this cache; another cache set since then stays in
// place.
ThumbnailCache::~ThumbnailCache() {
    if (frame_cache() == this) frame_cache() = nullptr;
}

void ThumbnailCache::frame_start() { retired_.clear(); }

bool ThumbnailCache::holds(const ThumbnailKey& key) const {
    for (const Entry& e : entries_)
        if (thumbnail_key_matches(e.key, key)) return true;
    return false;
}

void ThumbnailCache::store(ThumbnailKey key, PictureTexture texture) {
    entries_.push_front(Entry{std::move(key), std::move(texture)});
    while (entries_.size() > kMaxEntries) {
        // Draw lists of this frame may still hold the texture's id, so it outlives its entry. An
        // empty texture has nothing to keep.
        if (entries_.back().texture) retired_.push_back(std::move(entries_.back().texture));
        entries_.pop_back();
    }
}

void ThumbnailCache::collect() {
    if (!pending_) return;
    ThumbnailMessage message;
    switch (pending_->reply.try_recv(message)) {
        case RecvStatus::Empty:
            return;
        case RecvStatus::Disconnected:
            // The worker ended without an answer: nothing is stored, so a
            // later frame asks for the file again.
            pending_.reset();
            return;
        case RecvStatus::Value:
            break;
    }
    PictureTexture texture;
    // A missing or zero-sized picture leaves the texture empty. The entry is stored all the same,
    // so a failing file is not loaded again while its entry lasts.
    if (message && message->width > 0 && message->height > 0) texture = PictureTexture(*message);
    store(std::move(pending_->key), std::move(texture));
    pending_.reset();
}

const PictureTexture* ThumbnailCache::lookup(const ThumbnailKey& key) {
    collect();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!thumbnail_key_matches(it->key, key)) continue;
        entries_.splice(entries_.begin(), entries_, it);
        const PictureTexture& texture = entries_.front().texture;
        return texture ? &texture : nullptr;
    }
    if (pending_ || !starter_) return nullptr;
    auto channel = make_channel<ThumbnailMessage>();
    if (!starter_(key.path, std::move(channel.sender))) return nullptr;
    // Set only after a successful start: when the starter refuses, pending_ stays empty and the
    // next lookup tries again.
    pending_.emplace(Pending{key, std::move(channel.receiver)});
    return nullptr;
}

}  // namespace varnwick
