#pragma once
// One item on any place, for the interface's own small jobs: the name
// dialog's new file, new folder and existence test, the editor's load and
// save, the previews' reads and the checksum. Each runs on its caller's
// (background) thread; a disk image on a server is read-only here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct ReadBytes {
    std::vector<std::uint8_t> bytes;  // at most the limit asked for
    std::uint64_t size = 0;           // the file's size as probed
};

// A new empty file; an existing name fails on every kind of place.
Status xfer_create_file(const std::string& path);
// The folder and its missing parents; an existing folder is fine.
Status xfer_create_folder(const std::string& path);
bool xfer_path_exists(const std::string& path);
struct ReadRules {
    // A file larger than the limit fails with FileTooLarge before any of its
    // data is read.
    bool whole_or_nothing = false;
    // Tested between pieces; a cancelled read fails with the cancelled error.
    CancelFlag cancel = {};
};

// Up to `limit` bytes and the whole size, so that a cut-off read shows.
Result<ReadBytes> xfer_read_file(const std::string& path, std::uint64_t limit, const ReadRules& rules = {});
// Replaces the whole file; the old content stays until the new one is complete.
Status xfer_write_file(const std::string& path, std::string_view bytes);
// 64 lower-case hexadecimal digits.
Result<std::string> xfer_sha256_file(const std::string& path, const CancelFlag& cancel);

}  // namespace varnwick
