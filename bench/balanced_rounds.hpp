#pragma once
// Paired rounds alternate which side runs first. In cases that write much
// (the 1 GiB transfers) the side that ran first was measured up to 1.8 times
// faster than the one after it, whichever it was: with an odd count one order
// has a round more and decides the median, so the count is made even.
namespace varnwick::bench {

constexpr int balanced_rounds(int rounds) { return rounds + rounds % 2; }

}  // namespace varnwick::bench
