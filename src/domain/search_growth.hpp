#pragma once
// Growing the arrays of a results list that a million hits fill batch by
// batch, without one frame paying for the whole array at once.
//
// A vector that outgrows its block moves into a new one, and the first write
// to each page of a fresh block is a page fault: on some hosts tens of
// microseconds each, so moving 16 MB costs a hundred milliseconds in a single
// frame. Here the next block is got ready ahead, while the vector still has
// room: each call writes a few more pages of it, in proportion to what the
// call adds, so by the time the vector is full the new block is all touched
// and the move is a plain copy.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace varnwick {

template <class T>
struct SearchGrowth {
    std::vector<T> spare;  // the next block; its size is how much of it is touched
};

// Below this a block is touched in well under a millisecond.
inline constexpr std::size_t kSearchGrowthFromBytes = std::size_t{1} << 20;

// `v` resized to `n` (new elements value-initialized).
template <class T>
void search_grow(std::vector<T>& v, SearchGrowth<T>& growth, std::size_t n) {
    const std::size_t before = v.size();
    std::vector<T>& spare = growth.spare;
    if (n > v.capacity()) {
        if (spare.size() >= n) {
            // The spare holds value-initialized elements only.
            std::copy(v.begin(), v.end(), spare.begin());
            spare.resize(n);
            v.swap(spare);
            spare = std::vector<T>();
        } else {
            v.resize(n);
        }
    } else {
        v.resize(n);
    }
    if (n <= before || v.capacity() * sizeof(T) < kSearchGrowthFromBytes) return;
    // From a quarter full on, the next block (twice this one) is touched four
    // elements per element added: ready before this block is full.
    if (n < v.capacity() / 4) return;
    const std::size_t target = v.capacity() * 2;
    if (spare.capacity() < target) {
        spare = std::vector<T>();
        spare.reserve(target);
    }
    const std::size_t touch = std::max<std::size_t>(4 * (n - before), 4096 / sizeof(T) + 1);
    spare.resize(std::min(target, spare.size() + touch));
}

}  // namespace varnwick
