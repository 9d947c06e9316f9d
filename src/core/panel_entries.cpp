#include "core/panel_entries.hpp"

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

std::shared_ptr<EntryStore> make_store(std::vector<FileEntry> listed, std::optional<FileEntry> parent) {
    auto store = std::shared_ptr<EntryStore>(new EntryStore, free_store);
    store->listed = std::move(listed);
    store->parent = std::move(parent);
    const EntryStore& s = *store;
    store->sizes.resize(s.size());
    store->selectable.resize(s.size());
    store->folder.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const FileEntry& e = s[i];
        store->sizes[i] = e.size;
        store->folder[i] = e.is_dir && !e.is_parent ? 1 : 0;
        if (e.is_parent || e.not_selectable) continue;
        store->selectable[i] = 1;
        ++store->selectable_count;
        store->selectable_bytes += e.size;
    }
    const auto& items = s.listed;
    store->folders = OsNameIndex(items, [&items](std::size_t i) { return items[i].is_dir && !items[i].is_parent; });
    return store;
}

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
    if (freeing) freeing->detach();
}

void OsNameIndex::insert(std::uint32_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_of((*entries_)[position].os_name) & mask;
    while (slots_[slot] != kEmpty) {
        if ((*entries_)[slots_[slot]].os_name == (*entries_)[position].os_name) {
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
        if ((*entries_)[slots_[slot]].os_name == os_name) return slots_[slot];
    }
    return std::nullopt;
}

EntryList::EntryList(std::vector<FileEntry> listed, std::optional<FileEntry> parent)
    : store_(make_store(std::move(listed), std::move(parent))) {}

const EntryStore& EntryList::store() const {
    static const EntryStore kNone;
    return store_ ? *store_ : kNone;
}

std::uint64_t EntryList::set_size(std::size_t i, std::uint64_t bytes) {
    EntryStore& s = *store_;
    FileEntry& e = i < s.listed.size() ? s.listed[i] : *s.parent;
    const std::uint64_t before = e.size;
    e.size = bytes;
    s.sizes[i] = bytes;
    if (s.selectable[i]) s.selectable_bytes = s.selectable_bytes - before + bytes;
    return before;
}

std::vector<std::uint32_t> listing_order(const std::vector<FileEntry>& listed, bool has_parent, SortKey key,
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

}  // namespace varnwick
