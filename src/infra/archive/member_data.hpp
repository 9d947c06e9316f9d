#pragma once
// Reading members of archives three ways over one loop: into memory with a
// size limit (previews, views, the editor), through SHA-256, and into files
// (extraction and copying out of an archive). Files are written below one
// open destination folder, never through a link, and take their name only
// when complete, so a failed or cancelled member leaves nothing half-written
// and an existing file intact.
#include <atomic>
#include <cstdint>
#include <functional>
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

// A partial read goes on through the rest of a member up to this size, so
// that the archive's own check at the member's end (ZIP CRC and sizes, 7z
// CRC) judges the bytes that are shown; past it the read stops at the limit
// and says that what it holds was not checked.
inline constexpr std::uint64_t kMemberCheckThrough = 64ull << 20;

struct MemberBytes {
    std::vector<std::uint8_t> bytes;  // at most the limit
    std::uint64_t full_size = 0;      // of the file or member
    // False when a partial read stopped before the member's end, where its
    // check is: the bytes may be damaged without anyone knowing.
    bool checked = true;
};

// A member (or, outside any container, a plain file) into memory. Without
// `partial`, anything larger than `limit` fails with "File is too large to
// preview" before its data is read. With `partial`, a member is read through
// to its end (and checked there) when it is at most kMemberCheckThrough.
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

// What writer threads count instead of reporting: bytes written (or passed
// over with an existing target) and existing targets left alone.
struct MemberWriteCounts {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> skipped{0};
};

// archive_extract_member_to_file's work for a writer thread, for a file
// member: the data is read by this thread (ZIP: each member has a reader of
// its own, so that several threads write members of one listing at once) or,
// given `bytes`, is what the reading thread already took out of the archive.
// `check_cancel` runs between pieces and before the file takes its name.
Result<bool> archive_write_member_file(const ArchiveListing& listing, std::size_t index,
                                       const platform::AnchoredFolder& destination, const std::string& relative,
                                       bool overwrite, const std::vector<std::uint8_t>* bytes,
                                       const std::function<Status()>& check_cancel, MemberWriteCounts& counts);

// The whole data of member `index` into memory, for the reading thread to
// hand to a writer; `after_piece` runs after each piece.
Result<std::vector<std::uint8_t>> archive_read_member_data(ArchiveListing& listing, std::size_t index,
                                                           const std::function<Status()>& before_header,
                                                           const std::function<Status(std::size_t)>& after_piece);

// Copies a file or folder inside an archive to `destination` (the new item's
// own path), members written as they come in the archive.
Status archive_copy_out(const std::string& source, const std::string& destination, bool overwrite,
                        JobProgress& progress);

}  // namespace varnwick
