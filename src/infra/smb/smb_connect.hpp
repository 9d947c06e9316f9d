#pragma once
// Connecting to an SMB server or share: the credentials are kept for that
// server alone, then its shares are listed or the share is opened, which
// proves access. The answer is the UNC text the tab opens.
#include <optional>
#include <string>

#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/remote/connect_error.hpp"

namespace varnwick {

Result<Location, RemoteConnectError> smb_connect(const RemoteServer& server,
                                                 const std::optional<std::string>& password);

}  // namespace varnwick
