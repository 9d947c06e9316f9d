#pragma once
// What the file-system provider and the search ask of a remote location:
// listing (with the FTP listing cache), the folder check, folder sizes, free
// space, and creating a folder with its missing parents. They work through
// the dispatch, so every protocol is served alike. All run on worker threads.
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/fs_provider.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// The folder's items as entries; never reads or fills a listing cache.
Result<std::vector<FileEntry>> remote_list_file_entries(const RemoteHandle& folder, const CancelFlag& cancel);
// Answers an FTP folder from its session's listing cache unless `refresh`,
// and stores what it lists there.
Result<std::vector<FileEntry>> remote_list_folder(std::string_view location, const CancelFlag& cancel, bool refresh);
// Nothing when the location opens as a folder, else the reason for the user.
std::optional<Message> remote_check_folder(std::string_view location);
// Nothing when cancelled. Links and what cannot be read are counted as skipped.
std::optional<FolderSize> remote_folder_size(std::string_view location, const CancelFlag& cancel);
std::optional<VolumeSpace> remote_free_space(std::string_view location);
// Makes the folder and every missing parent; stops at the first failure.
Status remote_create_dir_all(const RemoteHandle& folder);

}  // namespace varnwick
