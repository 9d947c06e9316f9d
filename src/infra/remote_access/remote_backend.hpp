#pragma once
// The remote layer as the file-system provider's backend for SFTP, FTP,
// FTPS and MTP locations.
#include <memory>

#include "infra/file_backends.hpp"

namespace varnwick {

std::shared_ptr<const RemoteBackend> remote_backend_new();

}  // namespace varnwick
