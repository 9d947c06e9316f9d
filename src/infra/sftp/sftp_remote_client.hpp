#pragma once
// SFTP as one client of the remote dispatch.
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

const RemoteClient& sftp_remote_client();

}  // namespace varnwick
