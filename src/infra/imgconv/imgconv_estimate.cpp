/*
 * Estimates the total output size by converting up to four pictures of the selection into a
 * counting sink and scaling their ratio of encoded to source bytes up to the whole. Each sample
 * runs on its own thread, or on the caller's if no thread can be started, and fills its own result
 * slot. Failed samples drop out of both sums, so the ratio rests on the successful ones.
 */
#include "infra/imgconv/imgconv_estimate.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "core/convert_naming.hpp"
#include "core/worker.hpp"
#include "infra/imgconv/decode_memory.hpp"
#include "infra/imgconv/imgconv_batch.hpp"
#include "infra/imgconv/imgconv_decode.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kSampleStack = 16u << 20;

// Follows links, so a linked picture counts with its target's size. A failed lookup gives 0, and
// such a file is not sampled.
std::uint64_t file_size_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

struct SampleResult {
    std::uint64_t source_bytes = 0;
    std::uint64_t encoded_bytes = 0;
    bool ok = false;
};

SampleResult run_sample(const ConvertItem& item, std::uint64_t size, std::size_t number,
                        const ConvertSettings& settings, const CancelFlag& cancel) {
    std::unique_lock<std::mutex> slot;
    // Taken before the memory ticket, so a sample waiting for its turn holds no share of the
    // budget.
    if (imgconv_is_heif_path(item.source)) slot = std::unique_lock<std::mutex>(imgconv_heif_slot(number));
    if (cancel.is_cancelled() || size == 0) return {};
    DecodeMemoryTicket memory(imgconv_memory_budget(), cancel);
    auto image = imgconv_decode(item.source, settings, cancel, &memory);
    if (!image) return {};
    CountingSink sink;
    if (!imgconv_encoded_size(*image, settings, sink)) return {};
    return {size, sink.length(), true};
}

}  // namespace

// Spreads the picks evenly over the list: 10 items give 0, 2, 5 and 7, and 3 items give 0, 1 and
// 2. With no items the loop does not run, so nothing is divided by zero.
std::vector<std::size_t> imgconv_sample_indices(std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, 4);
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(k * count / n);
    return out;
}

// With 300 bytes encoded from 400 sampled and a total of 1000, the result is 750.
std::uint64_t imgconv_scale_estimate(std::uint64_t encoded, std::uint64_t total, std::uint64_t sampled) {
    const double value = std::round(static_cast<double>(encoded) * static_cast<double>(total) / static_cast<double>(sampled));
    // Written as a negated comparison so that NaN, the result of 0 / 0, also ends up as 0.
    if (!(value > 0)) return 0;
    // As a double this literal is 2^64, and converting a value that large to 64 bits would be
    // undefined.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<SizeEstimate> imgconv_estimate(const std::vector<std::string>& selected, const ConvertSettings& settings,
                                             const CancelFlag& cancel) {
    const ConvertCollection collection = imgconv_collect_images(selected, std::nullopt, settings, cancel);
    const std::vector<ConvertItem>& items = collection.items;
    if (items.empty()) {
        if (cancel.is_cancelled()) return std::nullopt;
        // Nothing to convert is a valid answer of zero files, whereas nullopt means that no
        // estimate could be made.
        return SizeEstimate{};
    }
    std::vector<std::uint64_t> sizes;
    SizeEstimate out;
    out.files = items.size();
    for (const ConvertItem& item : items) {
        sizes.push_back(file_size_of(item.source));
        out.total_bytes += sizes.back();
    }
    const std::vector<std::size_t> picks = imgconv_sample_indices(items.size());
    // Sized before the threads start and not resized later, so each thread can write its own
    // element without a lock.
    std::vector<SampleResult> results(picks.size());
    std::vector<WorkerThread> threads;
    for (std::size_t s = 0; s < picks.size(); ++s) {
        auto body = [&, s] { results[s] = run_sample(items[picks[s]], sizes[picks[s]], s, settings, cancel); };
        // `body` is passed as a copy, which leaves the original callable if no thread starts.
        auto thread = spawn_worker("", kSampleStack, body);
        if (thread) {
            threads.push_back(std::move(*thread));
        } else {
            body();  // no thread to be had: the sample runs here
        }
    }
    for (WorkerThread& t : threads) t.join();
    std::uint64_t sampled = 0, encoded = 0;
    for (const SampleResult& r : results) {
        if (!r.ok) continue;
        sampled += r.source_bytes;
        encoded += r.encoded_bytes;
        ++out.samples;
    }
    if (cancel.is_cancelled() || out.samples == 0 || sampled == 0) return std::nullopt;
    out.estimated_bytes = imgconv_scale_estimate(encoded, out.total_bytes, sampled);
    return out;
}

}  // namespace varnwick
