#pragma once
// Copying files and folder trees between local paths. Every file is written
// first without its name (a file with no name where the file system can make
// one, else a temporary name in the target's folder) and takes its name only
// when complete: a new name without ever replacing one, an existing file with
// one rename over it. A failed, cancelled or killed copy therefore never
// leaves a partial file under a real name nor harms an existing one; the
// temporary files of a killed copy are removed by the next copy into that
// folder. A copy follows links; a move keeps them as links.
#include <cstdint>
#include <set>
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

// What a copy keeps of the source besides the content. A copy keeps mode
// bits, and for files below kPiecewiseCopyFrom also times and "user."
// attributes; the copy half of a move keeps all of them on every file and
// folder, and copies links as links, so that the item arrives as it was.
enum class CopyPurpose { Copy, Move };

// State shared by the items of one job.
struct CopyContext {
    CopyPurpose purpose = CopyPurpose::Copy;
    // Folders already cleared of the temporary files of killed copies.
    std::set<std::string> swept;
    // The target file system cannot make files without a name.
    bool no_unnamed_files = false;
};

// With several sources the destination must be a folder and is created when
// missing ("{destination}: {error}" when that fails). Each source goes into
// the destination folder under its own name, or to the destination itself.
Result<std::vector<CopyPair>> fsops_plan_pairs(const std::vector<std::string>& sources, const std::string& destination);

// The first free "{stem} - copy{ext}", "{stem} - copy (2){ext}", … beside
// `target`, the stem shortened where the name would grow too long; the
// suffix in the given language.
std::string fsops_copy_name(const std::string& target, Language language);

// Copies one file or folder tree. Existing targets are skipped and counted
// when `overwrite` is off; with it on, a file replaces a file only (never a
// folder) and never the source itself. A link that leads nowhere, or back
// into a folder being copied or into the target, fails with a text naming it.
// A failure comes back as "{item}: {reason}", the item being `source` or the
// one inside it that failed.
Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress);
Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress,
                       CopyContext& context);

// (bytes, items) of one source for the progress totals; links count as
// themselves, folders as one item plus their contents.
std::pair<std::uint64_t, std::uint64_t> fsops_measure_sources(const std::string& path);

// The total of a job over all its sources, in bytes or in items. Counting
// items needs no look-up of files. While it walks, the current item of the
// progress is the number of items found so far, so that a large tree shows
// how far the measuring has come; a cancel stops it.
enum class MeasureUnit { Bytes, Items };
Result<std::uint64_t> fsops_measure_total(const std::vector<std::string>& paths, MeasureUnit unit,
                                          JobProgress& progress);

// True when `path`, or any folder on the way to it, is the item `folder`.
// The deepest existing folder of `path` is resolved physically first, so
// links, bind mounts and ".." after a link are all seen for what they are.
bool fsops_lies_inside(const std::string& path, const platform::FileIdentity& folder);

}  // namespace varnwick
