#pragma once
// One connection attempt from address to ready SFTP session: our own TCP
// connect, the SSH handshake with the server key check against known_hosts,
// the login, the "sftp" subsystem and the SFTP start (version, limits, start
// folder). Everything up to the open channel shares one deadline and looks
// at the cancel flag between steps. Blocks the calling thread.
#include <chrono>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "domain/remote.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/sftp/sftp_session.hpp"
#include "infra/sftp/ssh_auth.hpp"

namespace varnwick {

inline constexpr std::chrono::seconds kSshConnectDeadline{20};

// `accepted_fingerprint` is the key the user chose to trust for this attempt:
// when the server offers exactly that unknown key it is added to known_hosts.
Result<SftpSessionPtr, RemoteConnectError> sftp_open_session(const std::optional<std::string>& accepted_fingerprint,
                                                             const RemoteServer& server, const SftpLogin& login,
                                                             const CancelFlag& cancel = CancelFlag());

}  // namespace varnwick
