#pragma once
// The marked entries of a panel: one mark per position of its entry list,
// with the count and the sum of the marked sizes kept up to date as marks
// change, so that nothing has to walk the folder to show them. Selecting or
// inverting every entry of a list works on the packed marks in one pass.
// Copies share the marks until one of them changes (a refresh hands them to
// its listing thread without copying a byte).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/panel_entries.hpp"

namespace varnwick {

class Selection {
public:
    bool contains(std::size_t entry) const { return marks_ && entry < marks_->size() && (*marks_)[entry] != 0; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::uint64_t bytes() const { return bytes_; }
    // Names the marks: two selections with one version hold the same marks.
    std::uint64_t version() const { return version_; }

    // Marks given by position (one byte each, non-zero marks); those on
    // unselectable entries are dropped. The bytes are kept as the selection's
    // own, also when none is marked, so that marking later allocates nothing.
    static Selection from_marks(const EntryStore& store, std::vector<std::uint8_t> marks);

    void clear();
    // Entries that are ".." or unselectable are never marked. True when the mark changed.
    bool set(const EntryStore& store, std::size_t entry, bool on);
    void toggle(const EntryStore& store, std::size_t entry);
    // Some selectable entry at these positions is not marked.
    bool any_unmarked(const EntryStore& store, std::span<const std::uint32_t> positions) const;
    void mark_all(const EntryStore& store, std::span<const std::uint32_t> positions);
    void invert(const EntryStore& store, std::span<const std::uint32_t> positions);
    // The size of an entry changed; a marked entry's share of the sum follows.
    void size_changed(std::size_t entry, std::uint64_t before, std::uint64_t now);

private:
    // The marks to write to, one per entry of `store`, shared with nobody.
    std::vector<std::uint8_t>& writable(const EntryStore& store);
    void changed();

    std::shared_ptr<std::vector<std::uint8_t>> marks_;  // null until needed
    std::size_t count_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace varnwick
