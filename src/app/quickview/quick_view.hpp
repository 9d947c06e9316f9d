#pragma once
// Quick view: the inactive pane shows the item under the active pane's
// cursor. Loads run on their own threads (at most three at a time), answers
// go to a cache of twelve, the nearest pictures before and after the cursor
// load ahead in folders that are not on a server, and a new item waits until
// the cursor has rested for 90 ms while other loads still run.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/fonts.hpp"
#include "app/viewers/texture_store.hpp"
#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/file_entry.hpp"
#include "infra/preview/preview_content.hpp"

namespace varnwick {

struct Panel;
class WindowControl;

struct QuickViewStamp {
    std::uint64_t size = 0;
    OptFileTime modified;
    friend bool operator==(const QuickViewStamp&, const QuickViewStamp&) = default;
};

struct QuickViewKey {
    std::string path;
    std::optional<QuickViewStamp> stamp;  // D64 images only
};
bool operator==(const QuickViewKey& a, const QuickViewKey& b);

struct QuickViewError {
    std::string text;
};
using QuickViewContent = std::variant<std::shared_ptr<PictureTexture>, std::string, QuickViewError>;

struct QuickViewCacheEntry {
    QuickViewContent content;
    QuickViewKey key;
    std::string info;
};

// What a loader answers: a text or a picture, or an error text.
using QuickViewLoaded = std::variant<PreviewText, PreviewImage, QuickViewError>;

struct QuickViewResult {
    QuickViewKey key;
    QuickViewLoaded content;
};

struct QuickViewLoad {
    QuickViewKey key;
    CancelFlag cancel;
};

// Reads the clock; tests set their own.
using QuickViewClock = std::function<std::chrono::steady_clock::time_point()>;

struct QuickViewState {
    Sender<QuickViewResult> result_sender;
    Receiver<QuickViewResult> result_receiver;
    std::deque<QuickViewCacheEntry> cache;
    std::vector<QuickViewLoad> loads;
    std::optional<QuickViewKey> current;
    std::optional<FileEntry> current_entry;
    bool current_requested = false;
    std::optional<QuickViewKey> displayed;
    std::chrono::steady_clock::time_point changed_at;
    RepaintNotifier repaint;
    std::shared_ptr<std::atomic<unsigned>> running;
    unsigned side = 1;
    QuickViewClock clock;
    // The loader the threads run; `quick_view_load` unless a test sets one.
    std::function<QuickViewLoaded(const std::string&, const CancelFlag&)> loader;

    QuickViewState() = default;
    QuickViewState(const QuickViewState&) = delete;
    QuickViewState& operator=(const QuickViewState&) = delete;
    ~QuickViewState();
};

inline constexpr std::size_t kQuickViewCacheSize = 12;
inline constexpr unsigned kQuickViewMaxLoaders = 3;
inline constexpr std::chrono::milliseconds kQuickViewRest{90};
inline constexpr std::size_t kQuickViewTextLimit = 65'536;

std::unique_ptr<QuickViewState> quick_view_state_new(RepaintNotifier repaint, unsigned side);

// Steps 1–4 of a frame: results in, the current item, the loads wanted,
// cancelling and starting. Asks `window` for a later frame while a new item
// waits for the cursor to rest.
void quick_view_update(QuickViewState& state, const Panel& panel, WindowControl& window);

// After an operation changed `folder`: a load inside it replaces the whole
// state; otherwise its cache entries go.
void quick_view_invalidate(std::unique_ptr<QuickViewState>& state, const std::string& folder);

// The loader thread's work: a D64 directory or a text or picture at most
// 2048 pixels a side.
QuickViewLoaded quick_view_load(const std::string& path, const CancelFlag& cancel);

// The cache entry with an equal key.
const QuickViewCacheEntry* quick_view_cached(const QuickViewState& state, const QuickViewKey& key);

// The font of a text in the pane: the disk font for a D64 directory, whose
// names need the Commodore characters, else the monospace family.
inline constexpr float kQuickViewTextSize = 12;
FontFamily quick_view_text_family(const QuickViewKey& key);

// Whether an entry is loaded at all: files that are D64 images, pictures or text.
bool quick_view_wants(const FileEntry& entry);

}  // namespace varnwick
