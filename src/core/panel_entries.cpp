#include "core/panel_entries.hpp"

#include <algorithm>
#include <functional>

#include "core/worker.hpp"

namespace varnwick {
namespace {

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A million entries take a tenth of a second to free.
void free_store(EntryStore* store) {
    if (store->listed.size() < kBackgroundFreeEntries) {
        delete store;
    } else {
        free_in_background(std::shared_ptr<EntryStore>(store));
    }
}

std::shared_ptr<EntryStore> new_store(std::optional<FileEntry> parent, Language made_in) {
    auto store = std::shared_ptr<EntryStore>(new EntryStore, free_store);
    store->parent = std::move(parent);
    store->language = made_in;
    return store;
}

// The packed facts and the folder index, once the entries are in place.
void index_store(EntryStore& store) {
    const EntryStore& s = store;
    store.sizes.resize(s.size());
    store.selectable.resize(s.size());
    store.folder.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const FileEntry& e = s[i];
        store.sizes[i] = e.size;
        store.folder[i] = e.is_dir && !e.is_parent ? 1 : 0;
        if (e.is_parent || e.not_selectable) continue;
        store.selectable[i] = 1;
        ++store.selectable_count;
        store.selectable_bytes += e.size;
    }
    const auto& items = s.listed;
    store.folders = OsNameIndex(items, [&items](std::size_t i) { return items[i]->is_dir && !items[i]->is_parent; });
}

// Sharing keeps an earlier block while at least half of it is still shown,
// and at most this many blocks, so that what a list holds stays close to
// what it shows.
constexpr std::size_t kMaxKeptBlocks = 3;

// True when `e` lives in `block` (std::less orders addresses of unrelated arrays too).
bool lives_in(const FileEntry* e, const EntryBlock& block) {
    const std::less<const FileEntry*> less;
    return !block.empty() && !less(e, block.data()) && less(e, block.data() + block.size());
}

// The blocks the entries of an earlier listing live in, by address.
struct EarlierBlocks {
    std::vector<std::shared_ptr<const EntryBlock>> blocks;
    std::vector<std::size_t> live;
    std::vector<std::uint8_t> keep;

    explicit EarlierBlocks(const EntryStore& earlier) {
        if (earlier.own) blocks.push_back(earlier.own);
        blocks.insert(blocks.end(), earlier.kept.begin(), earlier.kept.end());
        live.assign(blocks.size(), 0);
        keep.assign(blocks.size(), 0);
    }

    // The block `e` lives in, or blocks.size() for a copy of the earlier
    // listing's own (an entry whose size it changed).
    std::size_t block_of(const FileEntry* e) const {
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const EntryBlock& block = *blocks[b];
            if (lives_in(e, block)) return b;
        }
        return blocks.size();
    }

    // Keeps the fullest blocks that are at least half shown.
    void choose() {
        std::vector<std::size_t> by_use(blocks.size());
        for (std::size_t b = 0; b < by_use.size(); ++b) by_use[b] = b;
        std::sort(by_use.begin(), by_use.end(), [this](std::size_t a, std::size_t b) { return live[a] > live[b]; });
        std::size_t kept = 0;
        for (std::size_t b : by_use) {
            if (kept == kMaxKeptBlocks || live[b] == 0 || 2 * live[b] < blocks[b]->size()) continue;
            keep[b] = 1;
            ++kept;
        }
    }
};

// The parts of a long sort run side by side, each on a thread of its own but
// the first, which runs here.
void run_on_workers(std::vector<std::function<void()>>& tasks) {
    std::vector<WorkerThread> threads;
    for (std::size_t i = 1; i < tasks.size(); ++i) {
        auto thread = spawn_worker("varnwick-sort", 1u << 20, tasks[i]);
        if (thread) {
            threads.push_back(std::move(*thread));
        } else {
            tasks[i]();
        }
    }
    if (!tasks.empty()) tasks[0]();
    for (WorkerThread& t : threads) t.join();
}

}  // namespace

void free_in_background(std::shared_ptr<void> garbage) {
    auto freeing = spawn_worker("", 256 * 1024, [garbage = std::move(garbage)]() mutable { garbage.reset(); });
    if (freeing) finish_in_background(std::move(*freeing));
}

void OsNameIndex::insert(std::uint32_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of((*entries_)[position]->os_name) & mask;
    while (slots_[slot] != kEmpty) {
        if ((*entries_)[slots_[slot]]->os_name == (*entries_)[position]->os_name) {
            slots_[slot] = position;  // the later position wins
            return;
        }
        slot = (slot + 1) & mask;
    }
    slots_[slot] = position;
}

std::optional<std::uint32_t> OsNameIndex::find(std::string_view os_name) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash_of(os_name) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
        if ((*entries_)[slots_[slot]]->os_name == os_name) return slots_[slot];
    }
    return std::nullopt;
}

EntryList::EntryList(std::vector<FileEntry> listed, std::optional<FileEntry> parent, Language made_in)
    : store_(new_store(std::move(parent), made_in)) {
    EntryStore& s = *store_;
    s.own = std::make_shared<EntryBlock>(std::move(listed));
    s.listed.reserve(s.own->size());
    for (const FileEntry& e : *s.own) s.listed.push_back(&e);
    index_store(s);
}

EntryList::EntryList(SharingListing items, const EntryList& earlier, std::optional<FileEntry> parent, Language made_in)
    : store_(new_store(std::move(parent), made_in)) {
    EntryStore& s = *store_;
    const EntryStore& before = earlier.store();
    EarlierBlocks blocks(before);
    const auto earlier_entry = [&before](std::uint32_t item) {
        return before.listed[item & ~SharingListing::kEarlier];
    };
    for (std::uint32_t item : items.items) {
        if (!(item & SharingListing::kEarlier)) continue;
        const std::size_t b = blocks.block_of(earlier_entry(item));
        if (b < blocks.blocks.size()) ++blocks.live[b];
    }
    blocks.choose();
    // Entries of blocks let go are copied into this listing's own block,
    // which takes them all before any address in it is taken.
    std::size_t copies = 0;
    for (std::size_t b = 0; b < blocks.blocks.size(); ++b)
        if (!blocks.keep[b]) copies += blocks.live[b];
    for (std::uint32_t item : items.items)
        if ((item & SharingListing::kEarlier) && blocks.block_of(earlier_entry(item)) == blocks.blocks.size()) ++copies;
    s.own = std::make_shared<EntryBlock>(std::move(items.fresh));
    const std::size_t made = s.own->size();
    s.own->reserve(made + copies);
    s.listed.reserve(items.items.size());
    for (std::uint32_t item : items.items) {
        if (!(item & SharingListing::kEarlier)) {
            s.listed.push_back(&(*s.own)[item]);
            continue;
        }
        const FileEntry* e = earlier_entry(item);
        const std::size_t b = blocks.block_of(e);
        if (b < blocks.blocks.size() && blocks.keep[b]) {
            s.listed.push_back(e);
        } else {
            s.own->push_back(*e);
            s.listed.push_back(&s.own->back());
        }
    }
    for (std::size_t b = 0; b < blocks.blocks.size(); ++b) {
        if (blocks.keep[b]) s.kept.push_back(blocks.blocks[b]);
    }
    // The earlier listing's own entries are now shown here too.
    if (!blocks.blocks.empty() && before.own && blocks.blocks[0] == before.own && blocks.keep[0])
        before.lent.store(true);
    index_store(s);
}

const EntryStore& EntryList::store() const {
    static const EntryStore kNone;
    return store_ ? *store_ : kNone;
}

std::uint64_t EntryList::set_size(std::size_t i, std::uint64_t bytes) {
    EntryStore& s = *store_;
    FileEntry* e = nullptr;
    if (i >= s.listed.size()) {
        e = &*s.parent;
    } else if (auto copy = s.edited.find(static_cast<std::uint32_t>(i)); copy != s.edited.end()) {
        e = &copy->second;
    } else if (const FileEntry* shown = s.listed[i]; !s.lent.load() && s.own && lives_in(shown, *s.own)) {
        e = &(*s.own)[static_cast<std::size_t>(shown - s.own->data())];
    } else {
        // Shared with another listing, which must not see the change.
        e = &s.edited.emplace(static_cast<std::uint32_t>(i), *shown).first->second;
        s.listed[i] = e;
    }
    const std::uint64_t before = e->size;
    e->size = bytes;
    s.sizes[i] = bytes;
    if (s.selectable[i]) s.selectable_bytes = s.selectable_bytes - before + bytes;
    return before;
}

ReusableEntries::ReusableEntries(const EntryList& earlier, Language next_language)
    : store_(earlier.store()), usable_(!store_.listed.empty() && store_.language == next_language) {
    if (usable_) by_name_ = OsNameIndex(store_.listed, [](std::size_t) { return true; });
}

std::optional<std::uint32_t> ReusableEntries::find(std::string_view os_name) const {
    return usable_ ? by_name_.find(os_name) : std::nullopt;
}

std::vector<std::uint32_t> listing_order(const std::vector<const FileEntry*>& listed, bool has_parent, SortKey key,
                                         bool ascending) {
    std::vector<std::uint32_t> order;
    order.reserve(listed.size() + (has_parent ? 1 : 0));
    // ".." comes first under every key and in either direction.
    if (has_parent) order.push_back(static_cast<std::uint32_t>(listed.size()));
    if (listed.size() >= 2) {
        const std::vector<std::uint32_t> sorted = entry_order(listed, key, ascending, run_on_workers);
        order.insert(order.end(), sorted.begin(), sorted.end());
    } else {
        for (std::uint32_t i = 0; i < listed.size(); ++i) order.push_back(i);
    }
    return order;
}

std::optional<std::vector<std::uint32_t>> listing_order_after(const EntryStore& next,
                                                              const std::vector<std::uint32_t>& from_earlier,
                                                              const std::vector<std::uint32_t>& earlier_order,
                                                              SortKey key, bool ascending) {
    const std::size_t listed = next.listed.size();
    if (from_earlier.size() != listed) return std::nullopt;
    // Where each earlier entry is now; the shared ones must keep their order.
    std::vector<std::uint32_t> now_at(earlier_order.size(), kNotEarlier);
    std::uint32_t last = 0;
    bool any = false;
    std::vector<std::uint32_t> made;
    for (std::uint32_t i = 0; i < listed; ++i) {
        const std::uint32_t was = from_earlier[i];
        if (was == kNotEarlier) {
            made.push_back(i);
            continue;
        }
        if (was >= now_at.size() || (any && was <= last)) return std::nullopt;
        now_at[was] = i;
        last = was;
        any = true;
    }
    // Equal entries stay in listing order, as in the stable sort.
    const auto before = [&next, key, ascending](std::uint32_t a, std::uint32_t b) {
        const std::weak_ordering o = entry_compare(*next.listed[a], *next.listed[b], key, ascending);
        return o != 0 ? o < 0 : a < b;
    };
    std::sort(made.begin(), made.end(), before);
    std::vector<std::uint32_t> order;
    order.reserve(next.size());
    if (next.parent) order.push_back(static_cast<std::uint32_t>(listed));
    auto fresh = made.begin();
    std::optional<std::uint32_t> previous;
    for (std::uint32_t was : earlier_order) {
        if (was >= now_at.size()) return std::nullopt;
        const std::uint32_t i = now_at[was];
        if (i == kNotEarlier) continue;  // gone, or the earlier ".."
        // An order made before a size changed is not taken on trust.
        if (previous && !before(*previous, i)) return std::nullopt;
        previous = i;
        while (fresh != made.end() && before(*fresh, i)) order.push_back(*fresh++);
        order.push_back(i);
    }
    order.insert(order.end(), fresh, made.end());
    if (order.size() != next.size()) return std::nullopt;
    return order;
}

}  // namespace varnwick
