#pragma once
// The single read behind every preview and the editor: the first bytes of
// one file, wherever it lies, and the file's full size. Local files are read
// in place; members of archives and disk images (also images inside
// archives) through the archive layer; files on SFTP/FTP servers and MTP
// devices through the transfer layer's single-file read. Shares (\\server\share) answer
// "This operation is not available yet" until their reader exists.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct PreviewBytesRead {
    std::vector<std::uint8_t> bytes;  // at most the limit
    std::uint64_t full_size = 0;
    // False for the beginning of an archive member too large to read through
    // to its check: the viewer says the bytes were not checked.
    bool checked = true;
};

// True for a local file that is not reached through an archive or disk image:
// readers that walk a file piece by piece may open it where it lies.
bool preview_reads_in_place(const std::string& location);

// Without `partial`, a file larger than `limit` fails with "File is too large
// to preview" before its data is read. The cancel flag is tested between
// pieces; a cancelled read fails with the interrupted kind.
Result<PreviewBytesRead> preview_read(const std::string& location, std::uint64_t limit, bool partial,
                                      const CancelFlag& cancel);

}  // namespace varnwick
