#pragma once
// Copying files and folder trees between local paths. Content goes to a
// temporary name in the target's folder and takes the target's name only
// when complete, so a failed or cancelled copy never harms an existing file.
// Links are copied as links; folders are never entered twice on one path.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/queue.hpp"
#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

// Files of this size and more are copied in 1 MiB pieces with a cancel check
// before each piece; smaller ones in one go.
constexpr std::uint64_t kPiecewiseCopyFrom = 8u << 20;
constexpr std::uint64_t kCopyPiece = 1u << 20;

struct CopyPair {
    std::string source;
    std::string target;
};

// With several sources the destination must be a folder and is created when
// missing ("{destination}: {error}" when that fails). Each source goes into
// the destination folder under its own name, or to the destination itself.
Result<std::vector<CopyPair>> fsops_plan_pairs(const std::vector<std::string>& sources, const std::string& destination);

// The first free "{stem} - copy{ext}", "{stem} - copy (2){ext}", … beside `target`.
std::string fsops_copy_name(const std::string& target);

// Copies one file, link or folder tree. Existing targets are skipped and
// counted when `overwrite` is off; with it on, a file replaces a file only
// (never a folder) and never the source itself.
Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress);

// (bytes, items) of one source for the progress totals; links count as
// themselves, folders as one item plus their contents.
std::pair<std::uint64_t, std::uint64_t> fsops_measure_sources(const std::string& path);

// True when `path`, or any folder on the way to it, is the item `folder`
// (by identity: links, bind mounts and different spellings included).
bool fsops_lies_inside(const std::string& path, const platform::FileIdentity& folder);

}  // namespace varnwick
