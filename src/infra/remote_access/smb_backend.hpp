#pragma once
// SMB as the file-system provider's backend: the disk shares of a server
// (\\server) as folders, and folders and items inside shares through the
// platform's SMB client.
#include <memory>
#include <string>
#include <vector>

#include "infra/file_backends.hpp"
#include "infra/smb/smb_fs.hpp"

namespace varnwick {

std::shared_ptr<const SmbBackend> smb_backend_new();

// The share entries of a server listing: disk shares only, names a file
// name may hold, hidden when the name ends with "$".
std::vector<FileEntry> smb_share_entries(const std::string& server, const std::vector<SmbShareInfo>& shares);

}  // namespace varnwick
