#pragma once
// The SFTP servers the user connected to: the login that worked and the live
// session, shared by every tab, transfer, search and preview of the server.
// A session whose connection died is rebuilt from the stored login the next
// time a handle is formed, with growing pauses between failed attempts; a
// login the server refused is not tried again until the user connects anew.
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/sftp/sftp_session.hpp"
#include "infra/sftp/ssh_auth.hpp"

namespace varnwick {

// Connects, registers the server (replacing an earlier session and login)
// and gives the location of the start folder.
Result<Location, RemoteConnectError> sftp_connect(const RemoteServer& server, SftpLogin login,
                                                  const std::optional<std::string>& accepted_fingerprint,
                                                  const CancelFlag& cancel = CancelFlag());
Result<RemoteHandle> sftp_handle_for(const RemoteServer& server, const std::string& path);
bool sftp_is_connected(const RemoteServer& server);
// Forgets the server and ends its connection politely. Handles that still
// hold the old session fail from now on instead of reconnecting.
void sftp_disconnect(const RemoteServer& server);
// The session registered for the server now, if any.
SftpSessionPtr sftp_registered_session(const RemoteServer& server);

}  // namespace varnwick
