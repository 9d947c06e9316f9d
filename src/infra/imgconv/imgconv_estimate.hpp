#pragma once
// How large a conversion's output will be: a few files encoded into a sink
// that only counts, scaled to the whole selection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/job.hpp"

namespace varnwick {

struct SizeEstimate {
    std::uint64_t files = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t estimated_bytes = 0;
    std::uint64_t samples = 0;
    friend bool operator==(const SizeEstimate&, const SizeEstimate&) = default;
};

// The indices of at most four samples spread over `count` items:
// k × count / n for k below n; 10 items give 0, 2, 5, 7.
std::vector<std::size_t> imgconv_sample_indices(std::size_t count);

// round(encoded × total / sampled), clamped to the 64-bit range.
std::uint64_t imgconv_scale_estimate(std::uint64_t encoded, std::uint64_t total, std::uint64_t sampled);

// None when cancelled or when no sample could be encoded; all zeros when the
// selection holds no image.
std::optional<SizeEstimate> imgconv_estimate(const std::vector<std::string>& selected, const ConvertSettings& settings,
                                             const CancelFlag& cancel);

}  // namespace varnwick
