#pragma once
// Paired rounds alternate which side runs first. In cases that write much
// (the 1 GiB transfers) the side that ran second, after the first one's
// output was synced, was measured up to twice as slow as the first,
// whichever side it was (its copy into the page cache, kernel time, was
// several times slower on the test host). With an odd count one order has a
// round more, so the count is made even, and the ratio is judged over two
// consecutive rounds together (one in either order). Single rounds' ratios
// fall in two clusters, and their median is the mean of one from each,
// while two rounds summed carry that cost once on each side.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace varnwick::bench {

constexpr int balanced_rounds(int rounds) { return rounds + rounds % 2; }

inline double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median over each two consecutive rounds of ours' time over theirs',
// both summed over the two (the times of the counted rounds, in order).
inline double balanced_ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 1; i < ours.size() && i < theirs.size(); i += 2) {
        ratios.push_back((ours[i - 1] + ours[i]) / (theirs[i - 1] + theirs[i]));
    }
    return median_of(ratios);
}

}  // namespace varnwick::bench
