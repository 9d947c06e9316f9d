#pragma once
// The entries a panel shows, held as one list that never moves once a listing
// has arrived: sorting, filtering and selection work on positions in it. Next
// to the entries sit the few facts that operations over the whole list need
// (sizes, which entries can be selected), packed so that such an operation
// reads a small array instead of every entry, and an index of the folders by
// their full location for the folder sizes.
//
// A refresh shares the entries that did not change with the listing on
// screen: entries live in blocks that never change once another listing
// uses them, and a list holds a pointer per position plus the blocks its
// entries live in, so that a refresh of an unchanged folder costs a few
// bytes per entry instead of a second copy of the folder.
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fs_provider.hpp"
#include "domain/file_entry.hpp"
#include "domain/language.hpp"

namespace varnwick {

// Positions of entries by their os_name (exact bytes), for a chosen part of a
// list. Open addressing over 32-bit positions, so it costs a few bytes per
// indexed entry and copies no text; the list must outlive it.
class OsNameIndex {
public:
    OsNameIndex() = default;
    template <class Wanted>
    OsNameIndex(const std::vector<const FileEntry*>& entries, Wanted wanted) : entries_(&entries) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) count += wanted(i) ? 1 : 0;
        if (count == 0) return;
        std::size_t capacity = 8;
        while (capacity < 2 * count) capacity *= 2;
        slots_.assign(capacity, kEmpty);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (wanted(i)) insert(static_cast<std::uint32_t>(i));
    }

    // The last indexed position whose os_name is `os_name`.
    std::optional<std::uint32_t> find(std::string_view os_name) const;

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    void insert(std::uint32_t position);

    const std::vector<const FileEntry*>* entries_ = nullptr;
    std::vector<std::uint32_t> slots_;
};

using EntryBlock = std::vector<FileEntry>;

struct EntryStore {
    // The listed items as the listing delivered them, then the ".." entry
    // when there is one. It is kept apart so that a provider's full list is
    // taken over as it is, never copied into a list one longer.
    std::vector<const FileEntry*> listed;
    std::optional<FileEntry> parent;
    // Where the listed entries live: the entries made for this listing, the
    // blocks of earlier listings it shares entries with, and copies of
    // shared entries whose size changed here (by position).
    std::shared_ptr<EntryBlock> own;
    std::vector<std::shared_ptr<const EntryBlock>> kept;
    std::unordered_map<std::uint32_t, FileEntry> edited;
    // Set once a later listing shares entries of `own`: from then on they
    // never change, and a size written here goes to a copy.
    mutable std::atomic<bool> lent{false};
    Language language = Language::English;  // of the type texts
    std::vector<std::uint64_t> sizes;       // the size of each entry, kept equal
    std::vector<std::uint8_t> selectable;   // 1 when the entry is neither ".." nor unselectable
    std::vector<std::uint8_t> folder;       // 1 for a listed folder other than ".."
    std::uint64_t selectable_count = 0;
    std::uint64_t selectable_bytes = 0;   // sum of the sizes of the selectable entries
    OsNameIndex folders;                  // listed folders by os_name
    mutable std::atomic<int> readers{0};  // workers reading the entries right now

    std::size_t size() const { return listed.size() + (parent ? 1 : 0); }
    const FileEntry& operator[](std::size_t i) const { return i < listed.size() ? *listed[i] : *parent; }
};

// Read access to a panel's entries, shared with the workers that sort, filter
// or carry a selection over to a new listing. The one change after hand-over
// is the size of a folder whose computation arrived (`set_size`), made on the
// interface thread while no worker reads the list; an entry shared with
// another listing is copied first, so that the other never sees it. A
// refresh reads the list on screen for the entries it shares. A large list is freed on a
// thread of its own, so dropping it never holds the interface thread.
class EntryList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const FileEntry*;
        using reference = const FileEntry&;
        Iterator() = default;
        Iterator(const EntryStore* store, std::size_t i) : store_(store), i_(i) {}
        reference operator*() const { return (*store_)[i_]; }
        pointer operator->() const { return &(*store_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const EntryStore* store_ = nullptr;
        std::size_t i_ = 0;
    };

    EntryList() = default;
    // `made_in`: the language of the entries' type texts (entry_from_info
    // makes them in English).
    explicit EntryList(std::vector<FileEntry> listed, std::optional<FileEntry> parent = std::nullopt,
                       Language made_in = Language::English);
    // A listing whose items are partly entries of `earlier`, shared with it.
    EntryList(SharingListing items, const EntryList& earlier, std::optional<FileEntry> parent, Language made_in);

    const FileEntry& operator[](std::size_t i) const { return store()[i]; }
    std::size_t size() const { return store().size(); }
    bool empty() const { return size() == 0; }
    Iterator begin() const { return Iterator(&store(), 0); }
    Iterator end() const { return Iterator(&store(), size()); }
    const FileEntry& front() const { return store()[0]; }
    const EntryStore& store() const;
    // Two lists are the same listing when they share their store.
    bool same_listing(const EntryList& other) const { return store_ == other.store_; }

    // Returns the size the entry had. Only while no worker reads the list.
    std::uint64_t set_size(std::size_t i, std::uint64_t bytes);
    bool being_read() const { return store().readers.load() > 0; }

    // Held by a worker for as long as it reads the entries; made on the
    // interface thread before the worker starts.
    class Reading {
    public:
        explicit Reading(const EntryList& list) : store_(list.store_) {
            if (store_) ++store_->readers;
        }
        Reading(const Reading& o) : store_(o.store_) {
            if (store_) ++store_->readers;
        }
        Reading& operator=(const Reading&) = delete;
        ~Reading() {
            if (store_) --store_->readers;
        }

    private:
        std::shared_ptr<EntryStore> store_;
    };

private:
    std::shared_ptr<EntryStore> store_;  // null: no entries
};

// The entries of a listing on screen offered to the next listing of the same
// folder. Offers nothing when the listing was made in another language than
// the next one's (the type texts would differ).
class ReusableEntries final : public EarlierEntries {
public:
    ReusableEntries(const EntryList& earlier, Language next_language);
    std::optional<std::uint32_t> find(std::string_view os_name) const override;
    const FileEntry& at(std::uint32_t position) const override { return store_[position]; }
    bool offers_any() const { return usable_; }

private:
    const EntryStore& store_;
    bool usable_ = false;
    OsNameIndex by_name_;
};

// The display order of a listing: ".." first when there is one (it sits
// after the `listed` entries), then the listed entries sorted by key.
std::vector<std::uint32_t> listing_order(const std::vector<const FileEntry*>& listed, bool has_parent, SortKey key,
                                         bool ascending);

// The display order of `next`, a listing sharing entries with an earlier one,
// made from the earlier display order `earlier_order` by the same key and
// direction: the shared entries keep their order and the few made anew are
// merged in, which spares sorting the whole folder again. `from_earlier`
// holds for each listed position of `next` the position of the entry in the
// earlier listing, or kNotEarlier. Nothing when the shared entries come in
// another order than before (a stable sort could then order equal entries
// differently).
inline constexpr std::uint32_t kNotEarlier = UINT32_MAX;
std::optional<std::vector<std::uint32_t>> listing_order_after(const EntryStore& next,
                                                              const std::vector<std::uint32_t>& from_earlier,
                                                              const std::vector<std::uint32_t>& earlier_order,
                                                              SortKey key, bool ascending);

// Lists at least this long are freed off the interface thread.
inline constexpr std::size_t kBackgroundFreeEntries = 4096;

// Drops `garbage` on a thread of its own: the buffers of a large listing
// take long to free (and to give back to the system), which the interface
// thread must not spend. Dropped at once when no thread can be made.
void free_in_background(std::shared_ptr<void> garbage);

}  // namespace varnwick
