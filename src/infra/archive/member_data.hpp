#pragma once
// Reading members of archives three ways over one loop: into memory with a
// size limit (previews, views, the editor), through SHA-256, and into files
// (extraction and copying out of an archive). Files are written below one
// open destination folder, never through a link, and take their name only
// when complete, so a failed or cancelled member leaves nothing half-written
// and an existing file intact.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/queue.hpp"
#include "domain/result.hpp"
#include "infra/archive/archive_listing.hpp"
#include "platform/anchored_write.hpp"

namespace varnwick {

// Pieces of member data the loop hands on.
inline constexpr std::size_t kZipMemberPiece = 256 * 1024;
inline constexpr std::size_t kSystemMemberPiece = 64 * 1024;

struct MemberBytes {
    std::vector<std::uint8_t> bytes;  // at most the limit
    std::uint64_t full_size = 0;      // of the file or member
};

// A member (or, outside any container, a plain file) into memory. Without
// `partial`, anything larger than `limit` fails with "File is too large to
// preview" before its data is read.
Result<MemberBytes> archive_read_member(const std::string& path, std::uint64_t limit, bool partial,
                                        const CancelFlag& cancel);

// 64 lower-case hexadecimal digits of the member's SHA-256.
Result<std::string> archive_member_sha256(const std::string& container, const std::string& inner,
                                          const CancelFlag& cancel);

// Writes member `index` of the listing to `relative` below `destination`
// (a folder member becomes a folder). With `overwrite` off an existing name
// is counted as skipped. True when a file was written.
Result<bool> archive_extract_member_to_file(ArchiveListing& listing, std::size_t index,
                                            const platform::AnchoredFolder& destination, const std::string& relative,
                                            bool overwrite, JobProgress& progress);

// Copies a file or folder inside an archive to `destination` (the new item's
// own path), members written as they come in the archive.
Status archive_copy_out(const std::string& source, const std::string& destination, bool overwrite,
                        JobProgress& progress);

}  // namespace varnwick
