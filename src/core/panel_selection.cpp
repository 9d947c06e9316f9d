#include "core/panel_selection.hpp"

#include <atomic>

namespace varnwick {
namespace {

std::uint64_t next_version() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

void Selection::changed() { version_ = next_version(); }

bool Selection::covers_all(const EntryStore& store, std::span<const std::uint32_t> positions) const {
    // Positions are distinct, so as many as there are entries means all of them.
    return positions.size() == store.size();
}

Selection Selection::from_marks(const EntryStore& store, std::vector<std::uint8_t> marks) {
    Selection s;
    if (marks.size() != store.size()) marks.resize(store.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        marks[i] = (marks[i] != 0 && store.selectable[i]) ? 1 : 0;
        s.count_ += marks[i];
        if (marks[i]) s.bytes_ += store.sizes[i];
    }
    if (s.count_ > 0) s.marks_ = std::move(marks);
    s.changed();
    return s;
}

void Selection::clear() {
    if (count_ == 0 && marks_.empty()) return;
    marks_ = {};
    count_ = 0;
    bytes_ = 0;
    changed();
}

bool Selection::set(const EntryStore& store, std::size_t entry, bool on) {
    if (entry >= store.size() || !store.selectable[entry] || contains(entry) == on) return false;
    if (marks_.size() != store.size()) marks_.resize(store.size());
    marks_[entry] = on ? 1 : 0;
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
    if (covers_all(store, positions)) return count_ < store.selectable_count;
    for (std::uint32_t i : positions)
        if (store.selectable[i] && !contains(i)) return true;
    return false;
}

void Selection::mark_all(const EntryStore& store, std::span<const std::uint32_t> positions) {
    if (covers_all(store, positions)) {
        marks_ = store.selectable;
        count_ = store.selectable_count;
        bytes_ = store.selectable_bytes;
        changed();
        return;
    }
    for (std::uint32_t i : positions) set(store, i, true);
}

void Selection::invert(const EntryStore& store, std::span<const std::uint32_t> positions) {
    if (covers_all(store, positions)) {
        if (marks_.size() != store.size()) marks_.resize(store.size());
        // Marks only ever sit on selectable entries, so flipping the
        // selectable ones leaves the rest of the list as the new selection.
        const std::uint8_t* can = store.selectable.data();
        std::uint8_t* m = marks_.data();
        for (std::size_t i = 0, n = marks_.size(); i < n; ++i) m[i] ^= can[i];
        count_ = store.selectable_count - count_;
        bytes_ = store.selectable_bytes - bytes_;
        changed();
        return;
    }
    for (std::uint32_t i : positions) toggle(store, i);
}

void Selection::size_changed(std::size_t entry, std::uint64_t before, std::uint64_t now) {
    if (!contains(entry) || before == now) return;
    bytes_ = bytes_ - before + now;
    changed();
}

}  // namespace varnwick
