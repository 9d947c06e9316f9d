#pragma once
// The duplicate scan: walks one folder tree (never through a link, never into
// another mounted file system), keeps photos and videos, hashes only the
// files that share their size with another, and groups byte-identical files.
// Hard links of one file are one file: moving one of its names frees nothing.
// It changes nothing on disk.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/duplicates/move_journal.hpp"

namespace varnwick {

struct MediaFile {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

struct DuplicateGroup {
    std::string hash;               // SHA-256, 64 lower-case hex digits
    std::vector<MediaFile> copies;  // at least two
};

struct DuplicateScanResult {
    std::vector<DuplicateGroup> groups;  // ascending size, then first copy's path
    std::vector<Message> skipped;    // "{path}: {reason}"
    std::uint64_t unmatched = 0;
    std::vector<JournalDamage> damaged;  // journal files the scan went on without
};

enum class ScanPhase : std::uint8_t { Finding, Comparing };

struct RecentDuplicate {
    std::string path;
    std::uint64_t copies = 0;
};

struct ScanProgress {
    ScanPhase phase = ScanPhase::Finding;
    std::uint64_t total = 0;
    std::string current_path;
    std::vector<RecentDuplicate> recent;  // newest first, at most 8
    std::uint64_t found = 0;
    std::uint64_t compared = 0;
    std::uint64_t groups = 0;
};

// Receives a copy of the progress, at most every 150 ms except the forced
// reports (start of comparing, first file hashed, end).
using ScanProgressSink = std::function<void(const ScanProgress&)>;

struct DuplicateScanRequest {
    std::string root;
    std::string archive_name;
    bool photos = true;
    bool videos = true;
};

Result<DuplicateScanResult> duplicates_run_scan(const DuplicateScanRequest& request, const CancelFlag& cancel,
                                                const ScanProgressSink& progress);

// Opens the file as itself and hashes it when it is still the file that was
// listed, with the listed size.
Result<std::string> recheck_and_hash(const MediaFile& file, const CancelFlag& cancel);

// The first copy whose file stem does not hold the word "copy"; else the first.
std::size_t duplicate_group_default_keeper(const DuplicateGroup& group);
// Whether a file stem holds "copy" as a whole word (case ignored).
bool stem_has_copy_word(std::string_view stem);

}  // namespace varnwick
