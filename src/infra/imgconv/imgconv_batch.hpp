#pragma once
// A conversion job: the selection expanded into items with their output
// paths, converted on a pool of workers, summed up in one text.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/job.hpp"
#include "core/queue.hpp"
#include "infra/imgconv/imgconv_convert.hpp"

namespace varnwick {

struct ConvertCollection {
    std::vector<ConvertItem> items;
    std::uint64_t not_images = 0;  // selected files that are no convertible image
};

// Selected files in order; selected folders walked depth-first by byte-wise
// name order, skipping earlier outputs (stems ending with the suffix) and
// never following links to folders.
ConvertCollection imgconv_collect_images(const std::vector<std::string>& selected,
                                         const std::optional<std::string>& destination,
                                         const ConvertSettings& settings, const CancelFlag& cancel);

// Items that must not run, found before any is converted: an output that
// would be its own source, or a second item writing an output already taken.
// Each becomes an error line; the items that remain are returned.
std::vector<ConvertItem> imgconv_refuse_clashes(std::vector<ConvertItem> items, std::vector<Message>& errors);

// At most two HEIF decodes run at once in the whole process.
std::mutex& imgconv_heif_slot(std::size_t n);

// The job: "Converted: 3 items, existing skipped: 1" or the failure texts.
JobOutcome imgconv_convert_batch(const std::vector<std::string>& selected,
                                 const std::optional<std::string>& destination, const ConvertSettings& settings,
                                 JobProgress& progress);

// The queue's worker for a Convert job.
std::function<JobOutcome(JobProgress&)> job_worker_convert(ConvertJob job);

}  // namespace varnwick
