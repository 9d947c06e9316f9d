#pragma once
// The inside of an archive as ordinary folders for the file-system provider:
// a flat list of member names becomes a tree, including folders that have no
// member of their own (docs/2024/report.txt makes docs and docs/2024 appear).
// Locations are full paths: the container's path followed by the inner path.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/cancel.hpp"
#include "domain/file_entry.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"

namespace varnwick {

// The children of one folder, in byte order of their names; "Archive member
// not found" when the folder has neither a folder member nor anything inside.
Result<std::vector<FileEntry>> archive_list_folder(const Location& location, const CancelFlag& cancel);
// A member file, or a folder (explicit or implied); nothing when absent or
// unreadable.
std::optional<EntryInfo> archive_path_metadata(const Location& location);
// Bytes of one file, or of all files below a folder; 0 for a path no member has.
Result<std::uint64_t> archive_member_size(const Location& location);

}  // namespace varnwick
