/*
 * Assembles the file services and starts the folder watches of the panels. One set of backends
 * goes into a single LocalFsProvider, which the panels' interface, the wider `files` handle and
 * the watch starter then share. A watch request runs through two steps: the location is mapped to
 * the folder whose changes matter, then anything that is not a POSIX path is dropped before the
 * platform watcher is asked.
 */
#include "infra/services/file_services.hpp"

#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "infra/archive/archive_backend.hpp"
#include "infra/disk_images/disk_image_backend.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/remote_access/remote_backend.hpp"
#include "infra/remote_access/smb_backend.hpp"
#include "platform/folder_watch.hpp"

namespace varnwick {
namespace {

class InotifyFolderWatch final : public FolderWatch {
public:
    // Takes over the watcher, so destroying this handle destroys the watcher with it.
    explicit InotifyFolderWatch(std::unique_ptr<platform::FolderWatcher> w) : watcher_(std::move(w)) {}

private:
    std::unique_ptr<platform::FolderWatcher> watcher_;
};

// The folder whose changes a panel showing `location` needs; nothing when
// the location is not watched.
std::optional<Location> watched_folder(const LocalFsProvider& files, const Location& location) {
    if (const LocationKind kind = place_classes(location).kind;
        kind == LocationKind::ThisPc || kind == LocationKind::FtpDiskImage || kind == LocationKind::Remote) {
        return std::nullopt;
    }
    if (auto split = files.split_archive_location(location, SplitProbe::Known)) {
        if (split->remote_image) return std::nullopt;
        // For a container /home/a/x.zip the watched folder is /home/a. A container with no parent,
        // or an empty one, is returned itself.
        if (auto parent = path_parent(split->container); parent && !parent->empty()) return Location(*parent);
        return split->container;
    }
    return location;
}

}  // namespace

std::unique_ptr<FolderWatch> folder_watch_start(const LocalFsProvider& files, const Location& location,
                                                std::function<void()> on_change) {
    auto folder = watched_folder(files, location);
    // Only POSIX paths have kernel notifications; SMB shares are not watched.
    if (!folder || folder->empty() || folder->front() != '/') return nullptr;
    auto watcher = platform::watch_folder(*folder, std::move(on_change));
    if (!watcher) return nullptr;
    return std::make_unique<InotifyFolderWatch>(std::move(watcher));
}

std::unique_ptr<FolderWatch> LocalFolderWatchStarter::folder_watch_start(const Location& location,
                                                                         std::function<void()> on_change) const {
    // The namespace must be spelled out: inside the class the member of the same name hides the
    // free function with three parameters.
    return varnwick::folder_watch_start(*files_, location, std::move(on_change));
}

FileBackends installed_file_backends() {
    FileBackends backends;
    // One line per backend.
    backends.archive = disk_image_backend_new(make_archive_backend());
    backends.remote = remote_backend_new();
    backends.smb = smb_backend_new();
    return backends;
}

FileServices fs_services_create(RepaintNotifier repaint) {
    return fs_services_create(std::move(repaint), installed_file_backends());
}

FileServices fs_services_create(RepaintNotifier repaint, FileBackends backends) {
    FileServices s;
    // Made first, because the provider pointer and the watch starter below both share this object
    // and keep it alive.
    s.files = std::make_shared<LocalFsProvider>(std::move(backends));
    s.provider = s.files;
    s.repaint = std::move(repaint);
    s.watch_starter = std::make_shared<LocalFolderWatchStarter>(s.files);
    return s;
}

}  // namespace varnwick
