#pragma once
// MTP devices as one client of the remote dispatch.
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

const RemoteClient& mtp_remote_client();

}  // namespace varnwick
