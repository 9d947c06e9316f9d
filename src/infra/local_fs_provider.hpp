#pragma once
// The one FsProvider: it classifies each location (This PC, disk image on an
// FTP server, SMB server, remote URL, path through an archive, local path)
// and hands the work to the service for that kind. The local file system is
// served here; archives, disk images, SMB and remote servers are served by
// backends that their own modules register. A kind whose backend is not
// registered answers as a location that cannot be reached.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs_provider.hpp"

namespace varnwick {

// A location split at an archive or disk-image file.
struct ArchivePath {
    Location container;         // the archive or image file (an FTP URL for a remote image)
    std::string member;         // path inside it; empty for the container itself
    bool remote_image = false;  // a disk image on an FTP server
};

// Archives and disk images (local files and images on FTP servers).
class ArchiveBackend {
public:
    virtual ~ArchiveBackend() = default;
    virtual std::optional<ArchivePath> archive_split_path(const Location& location) const = 0;
    virtual Result<std::vector<FileEntry>> archive_list_folder(const Location& location,
                                                               const CancelFlag& cancel) const = 0;
    virtual std::optional<EntryInfo> archive_path_metadata(const Location& location) const = 0;
    // A member folder is measured as a whole.
    virtual Result<std::uint64_t> archive_member_size(const Location& location) const = 0;
};

// SFTP, FTP, FTPS and MTP locations.
class RemoteBackend {
public:
    virtual ~RemoteBackend() = default;
    // Opens the location and lists it without the FTP listing cache.
    virtual Result<std::vector<FileEntry>> remote_list_fresh(const Location& location,
                                                             const CancelFlag& cancel) const = 0;
    virtual Result<std::vector<FileEntry>> remote_list_folder(const Location& location, const CancelFlag& cancel,
                                                              bool refresh) const = 0;
    virtual std::optional<EntryInfo> remote_metadata(const Location& location) const = 0;
    virtual std::optional<std::string> remote_check_folder(const Location& location) const = 0;
    virtual std::optional<VolumeSpace> remote_free_space(const Location& location) const = 0;
    virtual std::optional<FolderSize> remote_folder_size(const Location& location, const CancelFlag& cancel) const = 0;
    // Roots of connected portable devices ("mtp://Name/"), in device order.
    virtual std::vector<Location> mtp_device_roots() const = 0;
};

// SMB: the shares of a server, and share paths (\\server\share\…), which
// this host reaches through the SMB client rather than the kernel.
class SmbBackend {
public:
    virtual ~SmbBackend() = default;
    virtual Result<std::vector<FileEntry>> smb_list_shares(const Location& server, const CancelFlag& cancel) const = 0;
    virtual Result<std::vector<FileEntry>> smb_list_folder(const Location& location,
                                                           const CancelFlag& cancel) const = 0;
    virtual std::optional<EntryInfo> smb_metadata(const Location& path) const = 0;
    virtual std::optional<std::string> smb_check_folder(const Location& location) const = 0;
    virtual std::optional<VolumeSpace> smb_volume_space(const Location& location) const = 0;
    virtual std::optional<FolderSize> smb_folder_size(const Location& location, const CancelFlag& cancel) const = 0;
};

// Installed once at start-up by the modules that serve these kinds; a null
// pointer removes a backend. Safe against concurrent provider calls.
void register_archive_backend(std::shared_ptr<const ArchiveBackend> backend);
void register_remote_backend(std::shared_ptr<const RemoteBackend> backend);
void register_smb_backend(std::shared_ptr<const SmbBackend> backend);
std::shared_ptr<const ArchiveBackend> archive_backend();
std::shared_ptr<const RemoteBackend> remote_backend();
std::shared_ptr<const SmbBackend> smb_backend();

// The split of a location at an archive or image file, through the archive
// backend; nothing without one.
std::optional<ArchivePath> split_archive_location(const Location& location);

class LocalFsProvider final : public FsProvider {
public:
    Result<std::vector<FileEntry>> list_folder_fresh(const Location& location, const CancelFlag& cancel) const override;
    Result<std::vector<FileEntry>> list_folder(const Location& location, const CancelFlag& cancel,
                                               bool refresh) const override;
    std::optional<EntryInfo> metadata(const Location& path) const override;
    std::optional<std::string> check_folder(const Location& location) const override;
    std::vector<Location> list_drives() const override;
    std::optional<VolumeSpace> volume_space(const Location& location) const override;
    std::optional<FolderSize> folder_size(const Location& location, const CancelFlag& cancel) const override;
    std::string drive_name(const Location& root) const override;
};

// The local branch alone, for callers that already know the path is local.
Result<std::vector<FileEntry>> local_list_folder(const Location& path, const CancelFlag& cancel);
std::optional<EntryInfo> local_metadata(const Location& path);
std::optional<std::string> local_check_folder(const Location& path);
std::optional<VolumeSpace> local_volume_space(const Location& path);
std::optional<FolderSize> local_folder_size(const Location& path, const CancelFlag& cancel);

}  // namespace varnwick
