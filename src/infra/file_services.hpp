#pragma once
// The services every panel holds: the file-system provider, the folder-watch
// starter and the repaint notifier, made once by the application.
#include <functional>
#include <memory>

#include "core/fs_provider.hpp"

namespace varnwick {

using FileServices = PanelServices;

FileServices fs_services_create(RepaintNotifier repaint);

// Watches the folder a panel shows. Remote folders and disk images on FTP
// servers are not watched; a path inside an archive or disk image watches the
// folder that holds the container file. Nothing when the folder cannot be
// watched (the panel then simply does not refresh by itself).
std::unique_ptr<FolderWatch> folder_watch_start(const Location& location, std::function<void()> on_change);

class LocalFolderWatchStarter final : public FolderWatchStarter {
public:
    std::unique_ptr<FolderWatch> folder_watch_start(const Location& location,
                                                    std::function<void()> on_change) const override;
};

}  // namespace varnwick
