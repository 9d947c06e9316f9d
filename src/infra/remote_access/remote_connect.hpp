#pragma once
// Connecting and disconnecting by protocol: what the connect dialog's worker
// and the server bookkeeping call. Each protocol's client does the work;
// a protocol whose client is not built answers that it cannot connect.
#include <optional>
#include <string>

#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/remote/connect_error.hpp"

namespace varnwick {

struct ConnectRequest {
    RemoteServer server;
    std::optional<std::string> password;
    std::optional<std::string> key_file;
    std::optional<std::string> key_passphrase;
};

// Blocks for the whole attempt; run it on a worker. The answer is the
// location the tab opens.
Result<Location, RemoteConnectError> remote_connect(const ConnectRequest& request,
                                                    const std::optional<std::string>& accepted_fingerprint);

bool remote_is_connected(const RemoteServer& server);
// Ends the server's session (FTP sends QUIT): may block, so run it on a worker.
void remote_disconnect(const RemoteServer& server);

// Starts the desktop's terminal with an SSH session on the server (SFTP
// only), in `folder` when given; the name of the terminal program started.
Result<std::string> remote_ssh_terminal(const RemoteServer& server, const std::optional<std::string>& folder,
                                        const std::optional<std::string>& key_file);

}  // namespace varnwick
