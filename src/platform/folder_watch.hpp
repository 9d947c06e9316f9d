#pragma once
// Folder change notifications through one inotify instance shared by the
// whole process (the kernel allows a user only 128 instances). A reader thread
// started with the first watch delivers every event of a watched folder, and
// every overflow or loss of the watch, to the folder's handlers.
#include <functional>
#include <memory>
#include <string>

namespace varnwick::platform {

class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;  // stops the watch and drops the handler
};

// Watches the entries of one folder (not its subfolders). The handler runs on
// the reader thread and must only flag and wake; it is also called when the
// folder itself goes away. A folder replaced by a new one under the same path
// is watched on under that path. Nothing when inotify is not available or the
// folder cannot be watched.
std::unique_ptr<FolderWatcher> watch_folder(const std::string& path, std::function<void()> on_change);

}  // namespace varnwick::platform
