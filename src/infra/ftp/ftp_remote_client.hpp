#pragma once
// FTP and FTPS as one client of the remote dispatch.
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

const RemoteClient& ftp_remote_client();

}  // namespace varnwick
