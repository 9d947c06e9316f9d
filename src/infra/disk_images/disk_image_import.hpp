#pragma once
// Copying PRG and SEQ files into a local D64 image: which selections are
// accepted, how a file becomes an entry, and the job that reads the sources,
// writes them into the image in memory and replaces the image once, only
// when the whole new image is ready and the old one is unchanged.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/job.hpp"
#include "domain/result.hpp"
#include "infra/d64/writer.hpp"
#include "infra/job_worker.hpp"

namespace varnwick {

// The data capacity of an empty 35-track disk (664 blocks of 254 bytes),
// shared by all the files of one import.
inline constexpr std::uint64_t kD64ImportBudget = 664 * 254;

struct D64SourceName {
    std::string stem;
    bool seq = false;
};
// "{}: select a .prg or .seq file" unless the name ends in .prg or .seq.
Result<D64SourceName> d64_import_source_name(const std::string& path);

// The refusal text of a selection, or nothing when it may be imported.
std::optional<Message> d64_import_check_selection(const std::vector<std::string>& sources,
                                                      const std::string& destination);

// Reads every source and writes them into `image`.
Result<D64ImportResult> d64_import_into_image(const std::vector<std::string>& sources,
                                              std::span<const std::uint8_t> image, bool overwrite,
                                              JobProgress& progress);

JobBody job_worker_d64_import(ImportToDiskImageJob job);

}  // namespace varnwick
