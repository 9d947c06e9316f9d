#pragma once
// The services behind the locations the local file system does not serve:
// archives and disk images, SFTP/FTP/FTPS/MTP servers and devices, and SMB
// shares. Each is an interface that its own module implements; the file
// services' composition root (file_services.cpp) installs them once, and the
// provider, the job validation, the job router and the interface hooks all
// read them from the `FileBackends` it made. A kind whose backend is missing
// answers as a location that cannot be reached.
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
    std::string member;         // path inside it, components joined with "\"; empty for the container itself
    bool remote_image = false;  // a disk image on an FTP server
    friend bool operator==(const ArchivePath&, const ArchivePath&) = default;
};

// Archives and disk images (local files and images on FTP servers).
class ArchiveBackend {
public:
    virtual ~ArchiveBackend() = default;
    // Where the backend splits a local path that runs through a container
    // name; asked on workers only, after the name table found a candidate
    // (split_local_container gives the plain rule).
    virtual std::optional<ArchivePath> archive_split_path(const Location& location) const = 0;
    virtual Result<std::vector<FileEntry>> archive_list_folder(const Location& location,
                                                               const CancelFlag& cancel) const = 0;
    virtual std::optional<EntryInfo> archive_path_metadata(const Location& location) const = 0;
    // A member folder is measured as a whole.
    virtual Result<std::uint64_t> archive_member_size(const Location& location) const = 0;
    // A folder of an archive that can be written (ZIP, 7z, tar.gz) and
    // exists, or its root; nothing for a backend that writes no archives.
    virtual std::optional<ArchivePath> archive_editable_target(const Location& /*location*/) const {
        return std::nullopt;
    }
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
    virtual std::optional<Message> remote_check_folder(const Location& location) const = 0;
    virtual std::optional<VolumeSpace> remote_free_space(const Location& location) const = 0;
    virtual std::optional<FolderSize> remote_folder_size(const Location& location, const CancelFlag& cancel) const = 0;
    // Roots of connected portable devices ("mtp://Name/"), in device order.
    virtual std::vector<Location> mtp_device_roots() const = 0;
    // Looks for attached devices again (slow: it asks the USB devices).
    virtual void mtp_refresh_devices() const {}
    // Whether an open connection is registered for the server; never connects.
    virtual bool server_is_connected(const RemoteServer& /*server*/) const { return false; }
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
    virtual std::optional<Message> smb_check_folder(const Location& location) const = 0;
    virtual std::optional<VolumeSpace> smb_volume_space(const Location& location) const = 0;
    virtual std::optional<FolderSize> smb_folder_size(const Location& location, const CancelFlag& cancel) const = 0;
};

// The backends of one set of file services; a null pointer leaves that kind
// unserved. Disk images (local and on FTP servers) come through `archive`,
// MTP devices through `remote`, as their interfaces say.
struct FileBackends {
    std::shared_ptr<const ArchiveBackend> archive = nullptr;
    std::shared_ptr<const RemoteBackend> remote = nullptr;
    std::shared_ptr<const SmbBackend> smb = nullptr;
};

}  // namespace varnwick
