#pragma once
// The composition root of the file services: the one place where the
// backends behind archives, disk images, servers and shares are installed.
// Everything else (the provider, the job validation and router, the
// interface's hooks) reads them from the services made here.
//
// A new backend plugs in with one line in `installed_file_backends()`
// (file_services.cpp), e.g.
//     backends.archive = make_archive_backend();
// where its module implements the matching interface of file_backends.hpp.
// Tests make a provider with fakes directly: LocalFsProvider({.archive = fake}),
// or whole services with fs_services_create(repaint, backends).
#include <functional>
#include <memory>

#include "core/fs_provider.hpp"
#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {

// What every panel holds (PanelServices), and the same provider with its
// backends and container split for the code that needs more than the core's
// interface.
struct FileServices : PanelServices {
    std::shared_ptr<const LocalFsProvider> files;
};

// The backends this build serves.
FileBackends installed_file_backends();

FileServices fs_services_create(RepaintNotifier repaint);
FileServices fs_services_create(RepaintNotifier repaint, FileBackends backends);

// Watches the folder a panel shows. Remote folders and disk images on FTP
// servers are not watched; a path inside an archive or disk image watches the
// folder that holds the container file. Nothing when the folder cannot be
// watched (the panel then simply does not refresh by itself). Asks the split
// without touching the disk: the panel's listing has just looked.
std::unique_ptr<FolderWatch> folder_watch_start(const LocalFsProvider& files, const Location& location,
                                                std::function<void()> on_change);

class LocalFolderWatchStarter final : public FolderWatchStarter {
public:
    explicit LocalFolderWatchStarter(std::shared_ptr<const LocalFsProvider> files) : files_(std::move(files)) {}
    std::unique_ptr<FolderWatch> folder_watch_start(const Location& location,
                                                    std::function<void()> on_change) const override;

private:
    std::shared_ptr<const LocalFsProvider> files_;
};

}  // namespace varnwick
