#pragma once
// Disk images behind locations: reading an image (a local file or a file
// inside an archive) within the size limit, listing its files as the members
// of a read-only folder, and reading or copying out one member. Every call
// reads and parses the image again; an image is at most 206,114 bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/queue.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/d64/members.hpp"

namespace varnwick {

// Where a location meets a disk image: the image's own location (a local
// file, or a file inside an archive) and the member name inside it. Nothing
// for locations outside every image and for images on servers.
struct DiskImageSplit {
    std::string image;
    std::string member;  // empty for the image's root
};
std::optional<DiskImageSplit> disk_image_split(const std::string& location);

struct D64Listing {
    std::vector<std::uint8_t> image;  // the bytes as read
    DiskImageKind kind = DiskImageKind::D64;
    std::string disk_name;
    std::optional<std::uint16_t> free_blocks;
    std::vector<D64Member> members;
};

// A file on a server (SFTP, FTP, MTP) or share read through its byte stream: at most
// `limit` bytes, and the size the server reported (0 when it gave none).
struct DiskImageBytes {
    std::vector<std::uint8_t> bytes;
    std::uint64_t reported = 0;
};
Result<DiskImageBytes> d64_read_remote_file(const std::string& location, std::uint64_t limit, const CancelFlag& cancel);

// Reads and parses the image at `location`; FileTooLarge past the largest
// image, UnexpectedEof when fewer bytes came than the file's size.
Result<D64Listing> d64_read_listing(const std::string& location, const CancelFlag& cancel);

// The members as panel items whose OS names lie below `folder_path`.
Result<std::vector<FileEntry>> d64_list_folder(const std::string& location, const std::string& folder_path,
                                               const CancelFlag& cancel);

Result<EntryInfo> d64_member_metadata(const std::string& location, const std::string& member);

Result<std::vector<std::uint8_t>> d64_read_member(const std::string& location, const std::string& member,
                                                  const CancelFlag& cancel);

// Copies one member to the local file `target`; an existing target with
// `overwrite` off is counted as skipped.
Status d64_extract_member_to_file(const std::string& location, const std::string& member, const std::string& target,
                                  bool overwrite, JobProgress& progress);

// The refusal of every write into a disk image on a server ("d64+"
// locations): an image on FTP or FTPS is "This FTP disk image is read-only.",
// one on another server "This disk image on the server is read-only.".
Error server_disk_image_read_only(const std::string& location);

// A local regular file (not a link, not a folder) named *.d64.
bool d64_is_local_image_file(const std::string& path);

// What the status line shows for a listed image: the header of the image
// at `image_path` as its last listing found it; nothing when it was not listed.
struct DiskImageNote {
    std::string disk_name;
    std::optional<std::uint16_t> free_blocks;
};
std::optional<DiskImageNote> disk_image_note(const std::string& image_path);

}  // namespace varnwick
