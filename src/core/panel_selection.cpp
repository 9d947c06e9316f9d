/*
 * Holds which entries are marked as one byte per position behind a shared pointer, with a count
 * and a byte sum adjusted along with the marks. Single edits go through set, whole-list edits
 * rewrite the bytes in one pass, and both write to the vector that writable returns. A change ends
 * in changed, which takes a fresh version number, so code that kept an older number can tell that
 * the marks have moved on.
 */
#include "core/panel_selection.hpp"

#include <algorithm>
#include <atomic>

namespace varnwick {
namespace {

// One counter serves all selections and is atomic, because listing threads build selections too.
// The first number given out is 1, so 0 stays the version of a selection that never changed.
std::uint64_t next_version() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// Positions are distinct, so as many as there are entries means all of them.
bool covers_all(const EntryStore& store, std::span<const std::uint32_t> positions) {
    return positions.size() == store.size();
}

}  // namespace

void Selection::changed() { version_ = next_version(); }

std::vector<std::uint8_t>& Selection::writable(const EntryStore& store) {
    // Another holder (a listing thread reading the marks) keeps its copy.
    if (!marks_ || marks_.use_count() > 1) {
        auto own = marks_ ? std::make_shared<std::vector<std::uint8_t>>(*marks_)
                          : std::make_shared<std::vector<std::uint8_t>>();
        marks_ = std::move(own);
    }
    // Bytes added by the resize are zero, so entries past the old end start unmarked.
    if (marks_->size() != store.size()) marks_->resize(store.size());
    return *marks_;
}

Selection Selection::from_marks(const EntryStore& store, std::vector<std::uint8_t> marks) {
    Selection s;
    if (marks.size() != store.size()) marks.resize(store.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // Every mark becomes exactly 0 or 1, since the count adds the byte itself and invert flips
        // it with XOR. A 7 on a selectable entry counts as 1, not 7.
        marks[i] = (marks[i] != 0 && store.selectable[i]) ? 1 : 0;
        s.count_ += marks[i];
        if (marks[i]) s.bytes_ += store.sizes[i];
    }
    s.marks_ = std::make_shared<std::vector<std::uint8_t>>(std::move(marks));
    s.changed();
    return s;
}

void Selection::clear() {
    if (count_ == 0) return;
    // A sole owner zeroes the bytes and keeps the allocation; a sharer only lets go, so the other
    // holder's marks stay.
    if (marks_.use_count() == 1) {
        std::fill(marks_->begin(), marks_->end(), std::uint8_t{0});
    } else {
        marks_.reset();
    }
    count_ = 0;
    bytes_ = 0;
    changed();
}

bool Selection::set(const EntryStore& store, std::size_t entry, bool on) {
    // Refusing a mark that already has the wanted value keeps the totals exact: marking a 10-byte
    // entry twice adds 10 once.
    if (entry >= store.size() || !store.selectable[entry] || contains(entry) == on) return false;
    writable(store)[entry] = on ? 1 : 0;
    if (on) {
        ++count_;
        bytes_ += store.sizes[entry];
    } else {
        --count_;
        bytes_ -= store.sizes[entry];
    }
    changed();
    return true;
}

void Selection::toggle(const EntryStore& store, std::size_t entry) { set(store, entry, !contains(entry)); }

bool Selection::any_unmarked(const EntryStore& store, std::span<const std::uint32_t> positions) const {
    // Marks sit only on selectable entries, so 3 marked of 5 selectable proves a gap without a
    // walk.
    if (covers_all(store, positions)) return count_ < store.selectable_count;
    for (std::uint32_t i : positions)
        if (store.selectable[i] && !contains(i)) return true;
    return false;
}

void Selection::mark_all(const EntryStore& store, std::span<const std::uint32_t> positions) {
    if (covers_all(store, positions)) {
        std::vector<std::uint8_t>& m = writable(store);
        std::copy(store.selectable.begin(), store.selectable.end(), m.begin());
        count_ = store.selectable_count;
        bytes_ = store.selectable_bytes;
        changed();
        return;
    }
    for (std::uint32_t i : positions) set(store, i, true);
}

void Selection::invert(const EntryStore& store, std::span<const std::uint32_t> positions) {
    if (covers_all(store, positions)) {
        // Marks only ever sit on selectable entries, so flipping the
        // selectable ones leaves the rest of the list as the new selection.
        std::vector<std::uint8_t>& m = writable(store);
        const std::uint8_t* can = store.selectable.data();
        for (std::size_t i = 0, n = m.size(); i < n; ++i) m[i] ^= can[i];
        // With 5 selectable entries of 100 bytes in all and 2 marked holding 30, this leaves 3
        // marked holding 70.
        count_ = store.selectable_count - count_;
        bytes_ = store.selectable_bytes - bytes_;
        changed();
        return;
    }
    for (std::uint32_t i : positions) toggle(store, i);
}

void Selection::size_changed(std::size_t entry, std::uint64_t before, std::uint64_t now) {
    if (!contains(entry) || before == now) return;
    // The old size must be the one already in the sum: at 500 in total, an entry going from 50 to
    // 200 gives 650.
    bytes_ = bytes_ - before + now;
    changed();
}

}  // namespace varnwick
