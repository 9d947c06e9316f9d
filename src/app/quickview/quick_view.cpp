/*
 * Turns the item under the cursor into cached preview content, step by step over several frames.
 * quick_view_update takes finished answers from the channel, works out which keys are wanted,
 * cancels the other loads and starts missing ones; a worker then runs the loader and sends its
 * answer back for a later frame. Workers hold their own copies of what they use, including the
 * sender and the shared running counter, so they can outlive the state. The `loads` list decides
 * which answers still count: one whose key is not listed is dropped.
 */
#include "app/quickview/quick_view.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/bidi_text.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "app/text_bridge.hpp"
#include "core/panel.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/preview/disk_preview.hpp"
#include "infra/preview/preview_load.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {
namespace {

// A clock set in the state replaces the steady clock both when the cursor moves and when the rest
// is measured, so the two times stay comparable.
std::chrono::steady_clock::time_point now_of(const QuickViewState& state) {
    return state.clock ? state.clock() : std::chrono::steady_clock::now();
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_text(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte that would be dropped. While it is a UTF-8 continuation byte the
    // cut would split a character, so it moves back: "abc€" has 6 bytes, and with a limit of 4 the
    // end goes from 4 to 3, leaving "abc".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Keeps one entry per path, whatever its stamp, so a rewritten D64 replaces its old listing.
// Removing the old entry first also means a reload into a full cache pushes nobody else out.
// Otherwise the entry stored longest ago goes; reading an entry does not renew it.
void store(QuickViewState& state, QuickViewCacheEntry entry) {
    std::erase_if(state.cache, [&](const QuickViewCacheEntry& e) { return paths_equal(e.key.path, entry.key.path); });
    if (state.cache.size() >= kQuickViewCacheSize) state.cache.pop_front();
    state.cache.push_back(std::move(entry));
}

// A D64 whose size or time changed gets a new key and so loads again. Other files are known by
// path alone and stay cached until evicted or invalidated.
QuickViewKey key_of(const FileEntry& entry) {
    QuickViewKey key{entry.os_name, std::nullopt};
    if (entry.extension == "d64") key.stamp = QuickViewStamp{entry.size, entry.modified};
    return key;
}

// Family and size must match the ones the pane draws the text with, or the glyphs are asked for in
// the wrong font.
void note_text_font_glyphs(const QuickViewKey& key, std::string_view toolkit) {
    note_glyphs(font_for(quick_view_text_family(key), kQuickViewTextSize), toolkit);
}

// Decides which neighbours load ahead: pictures only, so texts and D64 images wait until the
// cursor reaches them.
bool is_image_file(const FileEntry& entry) { return !entry.is_dir && is_image_extension(entry.extension); }

void collect_results(QuickViewState& state) {
    while (auto result = state.result_receiver.try_recv()) {
        auto load = std::find_if(state.loads.begin(), state.loads.end(),
                                 [&](const QuickViewLoad& l) { return l.key == result->key; });
        // The load was cancelled in the meantime, so its answer is thrown away.
        if (load == state.loads.end()) continue;
        state.loads.erase(load);
        // The key moves into the entry here; the branches below must read entry.key, as
        // result->key is already emptied.
        QuickViewCacheEntry entry{std::string(), std::move(result->key), std::string()};
        std::visit(
            [&](auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, QuickViewError>) {
                    entry.content = std::move(c);
                } else if constexpr (std::is_same_v<T, PreviewImage>) {
                    // The worker delivers only the picture data; the texture is created here, on
                    // the thread that runs the update.
                    entry.content = std::make_shared<PictureTexture>(c.picture);
                    entry.info = fmt::format("{} × {} · {}", c.source_width, c.source_height, word(c.info));
                } else {
                    // A stamp marks a D64 listing, which is kept whole; other text is cut to
                    // 65,536 bytes before the conversions.
                    std::string text = entry.key.stamp ? word(c.text) : cut_text(word(c.text), kQuickViewTextLimit);
                    // A label, never edited: right-to-left lines in visual order.
                    std::string shown(visual_text(toolkit_text(text, ControlChars::Kept)));
                    // The pane draws it in this font: the characters it lacks
                    // are asked for once, not in every frame.
                    note_text_font_glyphs(entry.key, shown);
                    entry.content = std::move(shown);
                    entry.info = word(c.info);
                }
            },
            result->content);
        store(state, std::move(entry));
    }
}

bool start_load(QuickViewState& state, const QuickViewKey& key) {
    CancelFlag cancel;
    // Counted before the thread exists, so the loop in quick_view_update sees the slot taken at
    // once. The worker gives it back, or the failure branch below if no thread started.
    state.running->fetch_add(1);
    auto loader = state.loader ? state.loader : quick_view_load;
    auto worker = spawn_worker(
        "varnwick-quick-view", kDefaultWorkerStack,
        [key, cancel, running = state.running, tx = state.result_sender, repaint = state.repaint, loader]() mutable {
            QuickViewLoaded content = QuickViewError{};
            // Exceptions become error content, so the slot is still given back and the pane has a
            // message to show.
            try {
                content = loader(key.path, cancel);
            } catch (const std::exception& e) {
                content = QuickViewError{word(internal_error_text(e.what()))};
            } catch (...) {
                content = QuickViewError{word(internal_error_text("unknown exception"))};
            }
            // The slot is freed before the cancel check, so cancelled loads return theirs too, and
            // before the send, so the frame this answer triggers already finds it free.
            running->fetch_sub(1);
            if (cancel.is_cancelled()) return;
            if (tx.send(QuickViewResult{std::move(key), std::move(content)})) repaint.request();
        });
    if (!worker.ok()) {
        state.running->fetch_sub(1);
        // Caching the failure under the key stops the next frame from trying the same thread start
        // again.
        store(state, QuickViewCacheEntry{QuickViewError{word(worker.error().message)}, key, std::string()});
        return false;
    }
    finish_in_background(std::move(*worker));
    // A quick worker cannot overtake this line: answers are only taken out in collect_results, at
    // the start of an update.
    state.loads.push_back(QuickViewLoad{key, cancel});
    return true;
}

}  // namespace

// Also decides whether the cursor has moved to another item, so a D64 that changes under a resting
// cursor counts as a new item.
bool operator==(const QuickViewKey& a, const QuickViewKey& b) {
    return a.stamp == b.stamp && paths_equal(a.path, b.path);
}

// Only raises the flags and does not wait for the threads.
QuickViewState::~QuickViewState() {
    for (auto& load : loads) load.cancel.cancel();
}

// Use this rather than a bare QuickViewState: start_load needs `running` to be set. Clock and
// loader stay empty, which selects the defaults.
std::unique_ptr<QuickViewState> quick_view_state_new(RepaintNotifier repaint, unsigned side) {
    auto state = std::make_unique<QuickViewState>();
    auto channel = make_channel<QuickViewResult>();
    state->result_sender = std::move(channel.sender);
    state->result_receiver = std::move(channel.receiver);
    state->changed_at = std::chrono::steady_clock::now();
    state->repaint = std::move(repaint);
    state->running = std::make_shared<std::atomic<unsigned>>(0);
    state->side = side;
    return state;
}

bool quick_view_wants(const FileEntry& entry) {
    if (entry.is_dir || entry.not_selectable || entry.is_parent) return false;
    return entry.extension == "d64" || is_image_extension(entry.extension) || is_text_extension(entry.extension);
}

FontFamily quick_view_text_family(const QuickViewKey& key) {
    return key.stamp ? FontFamily::DiskMono : FontFamily::Monospace;
}

// The pointer leads into the cache and must not be kept beyond the next change to it.
const QuickViewCacheEntry* quick_view_cached(const QuickViewState& state, const QuickViewKey& key) {
    for (const auto& e : state.cache)
        if (e.key == key) return &e;
    return nullptr;
}

void quick_view_update(QuickViewState& state, const Panel& panel, WindowControl& window) {
    collect_results(state);

    // The current entry.
    std::optional<FileEntry> entry;
    // The cursor indexes `visible`, whose values index `entries`; both steps are checked.
    if (panel.cursor < panel.visible.size() && panel.visible[panel.cursor] < panel.entries.size() &&
        !panel.entries[panel.visible[panel.cursor]].is_parent)
        entry = panel.entries[panel.visible[panel.cursor]];
    std::optional<QuickViewKey> key;
    if (entry) key = key_of(*entry);
    if (key != state.current) {
        state.current = key;
        state.changed_at = now_of(state);
    }
    state.current_entry = entry;
    // Implies that `current` holds a key, which the pane relies on when it dereferences it.
    state.current_requested = entry && quick_view_wants(*entry);

    // The loads wanted: the request, then the nearest pictures after and before.
    std::vector<QuickViewKey> wanted;
    if (state.current_requested) wanted.push_back(*key);
    // Without an item under the cursor (the ".." row, an empty or listing
    // folder) nothing loads, neighbours included.
    if (entry && place_classes(panel.location).kind != LocationKind::Remote) {
        auto entry_at = [&](std::size_t pos) -> const FileEntry* {
            const std::size_t index = panel.visible[pos];
            return index < panel.entries.size() ? &panel.entries[index] : nullptr;
        };
        // Looks at most 12 rows ahead: from row 5, rows 6 to 17.
        for (std::size_t pos = panel.cursor + 1; pos <= panel.cursor + 12 && pos < panel.visible.size(); ++pos) {
            if (const FileEntry* e = entry_at(pos); e && is_image_file(*e)) {
                wanted.push_back(key_of(*e));
                break;
            }
        }
        // The bound by the cursor keeps the unsigned subtraction from wrapping: from row 5 it ends
        // at row 0.
        for (std::size_t back = 1; back <= 12 && back <= panel.cursor; ++back) {
            if (const FileEntry* e = entry_at(panel.cursor - back); e && is_image_file(*e)) {
                wanted.push_back(key_of(*e));
                break;
            }
        }
    }

    // Cancel what is no longer wanted, then start what is missing.
    std::erase_if(state.loads, [&](QuickViewLoad& load) {
        if (std::find(wanted.begin(), wanted.end(), load.key) != wanted.end()) return false;
        // Dropping the load from the list does not free its slot; the thread counts as running
        // until its loader returns.
        load.cancel.cancel();
        return true;
    });
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const QuickViewKey& k = wanted[i];
        // The first wanted key can also be a neighbour, when the current item is not loadable
        // itself.
        const bool is_request = i == 0 && state.current_requested;
        if (quick_view_cached(state, k) ||
            std::any_of(state.loads.begin(), state.loads.end(), [&](const QuickViewLoad& l) { return l.key == k; }))
            continue;
        if (state.running->load() >= kQuickViewMaxLoaders) break;
        if (is_request && state.running->load() > 0) {
            const auto now = now_of(state);
            const auto elapsed = now > state.changed_at ? now - state.changed_at : std::chrono::nanoseconds(0);
            // If the item changed 30 ms ago and a load still runs, the next try comes in 60 ms.
            // Leaving the loop holds the neighbours back as well, so they cannot take slots ahead
            // of the request.
            if (elapsed < kQuickViewRest) {
                window.repaint_after(std::chrono::duration<double>(kQuickViewRest - elapsed).count());
                break;
            }
        }
        start_load(state, k);
        // At most one neighbour starts per update; a request just started may still be followed by
        // one.
        if (!is_request) break;
    }
    // Moves on only once the new item has content, so until then the pane can go on showing the
    // previous one.
    if (state.current && quick_view_cached(state, *state.current)) state.displayed = state.current;
}

void quick_view_invalidate(std::unique_ptr<QuickViewState>& state, const std::string& folder) {
    if (!state) return;
    const bool loading_inside = std::any_of(state->loads.begin(), state->loads.end(), [&](const QuickViewLoad& l) {
        return path_starts_with(l.key.path, folder);
    });
    // An answer under way may hold the folder's old content. The fresh state has its own channel,
    // so that answer cannot reach it, and destroying the old state cancels its loads. Pointers to
    // the old state are invalid afterwards.
    if (loading_inside) {
        auto fresh = quick_view_state_new(state->repaint, state->side);
        fresh->clock = state->clock;
        fresh->loader = state->loader;
        state = std::move(fresh);
        return;
    }
    std::erase_if(state->cache, [&](const QuickViewCacheEntry& e) { return path_starts_with(e.key.path, folder); });
}

// Runs on a worker thread and touches no state. Failures come back as error content with the
// message in the current language.
QuickViewLoaded quick_view_load(const std::string& path, const CancelFlag& cancel) {
    if (preview_extension(path) == "d64") {
        auto listing = disk_preview_read(DiskImageKind::D64, path, cancel);
        if (!listing) return QuickViewError{word(listing.error().message)};
        return std::move(*listing);
    }
    auto content = preview_load_file(path, cancel, kQuickViewMaxSide);
    if (!content) return QuickViewError{word(content.error().message)};
    if (auto* text = std::get_if<PreviewText>(&*content)) return std::move(*text);
    if (auto* image = std::get_if<PreviewImage>(&*content)) return std::move(*image);
    return QuickViewError{std::string()};
}

}  // namespace varnwick
