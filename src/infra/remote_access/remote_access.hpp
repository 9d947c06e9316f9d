#pragma once
// The one door to folders and files on SFTP, FTP/FTPS servers, MTP devices
// and SMB shares: a location text becomes a RemoteHandle, and every operation
// on a handle goes to the client of the handle's protocol. Each protocol plugs
// in as a RemoteClient (remote_client_for); a protocol whose client has not
// been built answers as a server that is not connected.
#include <optional>
#include <string_view>

#include "core/cancel.hpp"
#include "core/fs_provider.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// The client of one kind of handle.
const RemoteClient& remote_client_for(RemoteKind kind);

// InvalidInput with the text itself when it is no remote location; an SMB
// address gives "SMB uses native UNC paths" (a share path \\server\share\…
// opens); the client's failure otherwise.
Result<RemoteHandle> remote_open(std::string_view location);
// The location text of a handle: the URL, or the share path for SMB.
Location remote_handle_location(const RemoteHandle& handle);
bool server_is_connected(const RemoteServer& server);

// The listing; a name a location cannot hold fails it with that name.
Result<RemoteListing> remote_list(const RemoteHandle& folder, const CancelFlag& cancel);
// Nothing on any failure; callers that must say why use the folder services.
std::optional<EntryInfo> remote_metadata(std::string_view location);
// Unsupported, "Cannot rename across servers", unless both are of one server.
Status remote_rename(const RemoteHandle& from, const RemoteHandle& to);
Status remote_remove_dir(const RemoteHandle& folder);
Status remote_remove_file(const RemoteHandle& file);
Status remote_make_dir(const RemoteHandle& folder);
Result<RemoteReaderPtr> remote_open_reader(const RemoteHandle& file);
// The upload is complete only when the writer is finished.
Result<RemoteWriterPtr> remote_open_writer(const RemoteHandle& file);

}  // namespace varnwick
