#pragma once
// Files and folders inside SMB shares as one client of the remote dispatch,
// so that copies, renames and deletes reach shares the way they reach other
// servers. A share path \\server\share\a\b is the handle of server "server"
// (lower case) with the path "/share/a/b". Streams and the other calls run on
// the calling thread's own SMB client.
#include <cstddef>
#include <string_view>

#include "infra/remote/remote_handle.hpp"

namespace varnwick {

const RemoteClient& smb_remote_client();

// An upload to a name its folder's listing just showed free: the finished
// file takes the name only if it is still free (AlreadyExists otherwise),
// never replacing what another put there meanwhile.
Result<RemoteWriterPtr> smb_open_new_writer(const RemoteHandle& file);

// The block a large file is read in: a caller's buffer of this size is
// filled straight from the server, not through a block of the reader's own.
inline constexpr std::size_t kSmbReadBlock = 4u << 20;

// The handle of a path inside a share; InvalidInput for a server alone, a
// ".." part or a text that is no share path.
Result<RemoteHandle> smb_open_handle(std::string_view unc);
// The share path of a handle: "\\server\share\a\b".
std::string smb_handle_unc(const RemoteHandle& handle);

}  // namespace varnwick
