#pragma once
// SFTP files as byte streams. Reading keeps up to 16 READ requests ahead of
// the position; writing sends each WRITE as the next comes (the last goes
// with the CLOSE) and waits only when 16 are unanswered. A file that fits in
// one WRITE is made on the server only at the end, where its open, write,
// close and rename go as one chain. An upload goes to a temporary name beside the target and
// replaces the target by rename only after every byte and the CLOSE were
// acknowledged, so a failed or cancelled overwrite leaves the old file. The
// replaced file is the one at the end of the target's links, and keeps its
// mode (and owner, where the server allows).
#include <cstdint>
#include <optional>

#include "infra/remote/byte_stream.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// With the size a listing gave, a read that ends there on a server that
// states its largest read is taken as the end, without asking once more; a
// file smaller than one read is read by one READ sent with the CLOSE.
Result<RemoteReaderPtr> sftp_open_reader(const RemoteHandle& file,
                                         std::optional<std::uint64_t> listed_size = std::nullopt);
Result<RemoteWriterPtr> sftp_open_writer(const RemoteHandle& file);
// An upload to a name its folder's listing just showed free: the target is
// not looked at again, and the finished file takes the name only if it is
// still free (AlreadyExists otherwise), never replacing what another put
// there meanwhile.
Result<RemoteWriterPtr> sftp_open_new_writer(const RemoteHandle& file);

// The temporary name an upload to `path` writes first ("/d/.name.<tag>.part",
// or "/d/.<tag>.part" for a name too long for that).
std::string sftp_upload_temp_path(std::string_view path, std::string_view tag);

}  // namespace varnwick
