#pragma once
// The desktop's icons of files as toolkit textures. A lookup is one hash
// probe on the interface thread; a missing icon is asked of a worker, which
// finds and decodes it, and shows up in a later frame. Until then (and for
// what the theme lacks) callers draw the built-in glyphs.
#include <imgui.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/icons/textures.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/file_entry.hpp"
#include "platform/icon_theme.hpp"

namespace varnwick {

struct FileIconKey {
    // File: a file that carries its own icon or whose name says nothing, by
    // path; Type: every file of an extension; Folder: every folder.
    enum class Kind : std::uint8_t { File, Type, Folder };
    Kind kind = Kind::Type;
    std::string text;
    friend bool operator==(const FileIconKey&, const FileIconKey&) = default;
};
struct FileIconKeyHash {
    std::size_t operator()(const FileIconKey& k) const {
        return std::hash<std::string>()(k.text) * 3 + static_cast<std::size_t>(k.kind);
    }
};

// What an entry is looked up by.
FileIconKey file_icon_key(const FileEntry& entry);

// Finds a key's picture; runs on the worker.
using FileIconLookup = std::function<std::optional<IconPicture>(const FileIconKey&)>;
// The desktop's lookup: MIME type from the globs or the content, icon names,
// the theme chain (`theme`, Adwaita, hicolor), then the picture at `side`.
FileIconLookup desktop_icon_lookup(const std::string& theme, unsigned side);

class FileIconCache {
public:
    static constexpr std::size_t kMaxIcons = 2048;
    static constexpr std::size_t kMaxPending = 128;

    // Starts the worker; the cache going away ends it after its current
    // request and waits for it, so no lookup outlives the program's statics.
    FileIconCache(FileIconLookup lookup, RepaintNotifier repaint);
    ~FileIconCache();
    FileIconCache(const FileIconCache&) = delete;
    FileIconCache& operator=(const FileIconCache&) = delete;

    // Once per frame before drawing: frees the textures evicted in earlier
    // frames (those frames have been rendered) and takes the worker's answers.
    void frame_start();
    // The texture of a key, or null while it is unknown, pending, or has none.
    ImTextureID get(const FileIconKey& key);

    std::size_t stored() const { return icons_.size(); }
    std::size_t pending() const { return pending_.size(); }

private:
    struct Reply {
        FileIconKey key;
        std::optional<IconPicture> picture;
    };
    void store(Reply reply);

    Sender<FileIconKey> requests_;
    Receiver<Reply> replies_;
    std::deque<FileIconKey> order_;
    std::unordered_map<FileIconKey, ImTextureID, FileIconKeyHash> icons_;
    std::unordered_set<FileIconKey, FileIconKeyHash> pending_;
    // Evicted this frame; still drawn by it, so freed at the next frame's start.
    std::vector<ImTextureID> retired_;
    WorkerThread worker_;
};

// The cache the file rows draw from this frame; null when file icons are off.
void set_frame_file_icons(FileIconCache* cache);
// The frame's start: makes the cache when file icons are on, takes the
// worker's answers and lends the cache to the file rows.
void file_icons_frame(std::unique_ptr<FileIconCache>& cache, bool on, const RepaintNotifier& repaint);

// Draws an entry's desktop icon into the rectangle; false when the caller
// should draw its own glyph.
bool file_icon_draw(ImDrawList* dl, ImVec2 min, ImVec2 max, const FileEntry& entry);

}  // namespace varnwick
