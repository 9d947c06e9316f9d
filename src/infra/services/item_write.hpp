#pragma once
// Writing one whole small file back where it was read from: the one save path
// of the built-in editor, through the transfer layer's whole-file write. A
// local file is replaced safely (temporary file beside it, flushed, renamed
// over it; mode and owner kept). A file on an SFTP or FTP server is replaced
// only when the upload is complete, so a dropped connection leaves the old
// file; an MTP device receives the file at the end of the upload. Members of
// archives and disk images and files on shares are refused with a text that
// says so: the content is never written somewhere else or lost.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

Status item_write_bytes(const std::string& location, std::string_view bytes);

// "Saving into archives and disk images is not available yet"
Error container_save_unavailable();

}  // namespace varnwick
