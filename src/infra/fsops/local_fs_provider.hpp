#pragma once
// The one FsProvider: it classifies each location (This PC, disk image on an
// FTP server, SMB server, remote URL, path through an archive, local path)
// and hands the work to the service for that kind. The local file system is
// served here; archives, disk images, SMB and remote servers are served by
// the backends it is made with (file_backends.hpp). A kind whose backend is
// missing answers as a location that cannot be reached.
#include <optional>
#include <string>
#include <vector>

#include "core/fs_provider.hpp"
#include "domain/place.hpp"
#include "infra/container_split.hpp"
#include "infra/file_backends.hpp"

namespace varnwick {

class LocalFsProvider final : public FsProvider {
public:
    explicit LocalFsProvider(FileBackends backends = {});

    Result<std::vector<FileEntry>> list_folder_fresh(const Location& location, const CancelFlag& cancel) const override;
    Result<std::vector<FileEntry>> list_folder(const Location& location, const CancelFlag& cancel,
                                               bool refresh) const override;
    // Local folders take unchanged entries over; other kinds list anew.
    Result<SharingListing> list_folder_sharing(const Location& location, const CancelFlag& cancel, bool refresh,
                                               const EarlierEntries& earlier) const override;
    std::optional<EntryInfo> metadata(const Location& path) const override;
    std::optional<Message> check_folder(const Location& location) const override;
    std::vector<Location> list_drives() const override;
    std::optional<VolumeSpace> volume_space(const Location& location) const override;
    std::optional<FolderSize> folder_size(const Location& location, const CancelFlag& cancel) const override;
    std::string drive_name(const Location& root) const override;

    const FileBackends& backends() const { return backends_; }

    // The one answer to "is this location inside an archive or disk image":
    // where it splits at its container file. The dispatch above uses it with
    // SplitProbe::Disk; the interface thread asks with SplitProbe::Known.
    std::optional<ArchivePath> split_archive_location(const Location& location,
                                                      SplitProbe probe = SplitProbe::Disk) const;
    // The one classification of a location text, where it enters: its kind,
    // parsed parts and place class, a local path split at its container.
    ClassifiedPlace place_of(const Location& location, SplitProbe probe = SplitProbe::Disk) const;

private:
    struct Classified;
    Classified classify(const Location& location) const;

    // The local branch: POSIX paths here, UNC paths through the SMB backend.
    Result<std::vector<FileEntry>> local_list_folder(const Location& path, const CancelFlag& cancel) const;
    std::optional<EntryInfo> local_metadata(const Location& path) const;
    std::optional<Message> local_check_folder(const Location& path) const;
    std::optional<VolumeSpace> local_volume_space(const Location& path) const;
    std::optional<FolderSize> local_folder_size(const Location& path, const CancelFlag& cancel) const;

    FileBackends backends_;
    ContainerSplitter splitter_;
};

}  // namespace varnwick
