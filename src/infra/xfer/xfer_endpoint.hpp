#pragma once
// Where a path of a transfer lives, and the primitives every transfer is
// written with: probe, list, read, and the child of a folder. A path is a
// local path (also one that runs through a D64 image on this machine), an
// SFTP, FTP or MTP location, a path inside an SMB share, or a member of a
// disk image on such a server;
// each primitive dispatches on that kind, so copy, move and delete are
// written once for every pair of places.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/d64/members.hpp"
#include "infra/remote/byte_stream.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// A disk image (D64, D71 or D81) read from a server: its bytes and its files.
struct ServerDiskImage {
    std::string url;
    DiskImageKind kind = DiskImageKind::D64;
    std::vector<std::uint8_t> bytes;
    std::vector<D64Member> members;
};

// The last image a copy read from a server, so that several members of one
// image download it once. Lives for one copy.
struct D64ImageCache {
    std::shared_ptr<const ServerDiskImage> image;
};

enum class EndpointKind : std::uint8_t { Local, Remote, DiskImageMember };

struct TransferEndpoint {
    EndpointKind kind = EndpointKind::Local;
    std::string location;                               // the path text or URL this endpoint names
    std::optional<RemoteHandle> remote = {};            // Remote only
    std::shared_ptr<const ServerDiskImage> image = {};  // DiskImageMember only
    std::string member = {};                            // DiskImageMember only
};

enum class ProbeKind : std::uint8_t { Folder, File, Link, Missing };
struct PathProbe {
    ProbeKind kind = ProbeKind::Missing;
    std::uint64_t size = 0;  // File only
    // A File reached through a link on a server (the size is the file's).
    bool through_link = false;
    bool exists() const { return kind != ProbeKind::Missing; }
};

// The largest disk image (a D81 with error bytes): no file inside one is larger.
inline constexpr std::uint64_t kLargestDiskImage = 822'400;

// "This FTP disk image is read-only." (permission denied).
Error ftp_disk_image_read_only();

// Any path but a copy's source: a disk image on a server is refused.
Result<TransferEndpoint> xfer_endpoint_for_path(const std::string& path);
// A copy's source; the only way to a member of a disk image on a server.
Result<TransferEndpoint> xfer_source_endpoint(const std::string& path, D64ImageCache& cache, const CancelFlag& cancel);

Result<PathProbe> xfer_probe(const TransferEndpoint& endpoint);
// What a listing already said of the endpoint, else a probe of it.
Result<PathProbe> xfer_probe_unless_known(const TransferEndpoint& endpoint, const std::optional<PathProbe>& known);
bool xfer_is_folder(const TransferEndpoint& endpoint);
// A folder, or a link that leads to one.
Result<bool> xfer_leads_to_folder(const TransferEndpoint& endpoint);
// Names only, in the order the file system or server gives them.
Result<std::vector<std::string>> xfer_list_folder(const TransferEndpoint& endpoint);
// One child of a folder with what the folder's listing told of it; without
// a probe (local places, remote links) the child is probed on its own.
struct ListedChild {
    std::string name;
    std::optional<PathProbe> probe;
};
// The children in the order the file system or server gives them; a name
// from a server that no location can hold fails the listing, naming it.
Result<std::vector<ListedChild>> xfer_list_children(const TransferEndpoint& endpoint);
// The same for a folder that items go into: its names are only compared
// with theirs, so a name elsewhere that no place could hold does not stop them.
Result<std::vector<ListedChild>> xfer_list_targets(const TransferEndpoint& endpoint);

// The remote folder listings of one operation, so that measuring, copying
// and removing list each folder once: a folder of N files costs one listing,
// not one per file.
class FolderListings {
public:
    using Children = std::shared_ptr<const std::vector<ListedChild>>;
    Result<Children> children(const TransferEndpoint& folder);

private:
    std::unordered_map<std::string, Children> kept_;
};

Result<RemoteReaderPtr> xfer_open_reader(const TransferEndpoint& endpoint);
// A reader of bytes held in memory.
RemoteReaderPtr xfer_memory_reader(std::vector<std::uint8_t> bytes);
// A name with "\\" cannot go to a server: a share's paths separate with it,
// and so do the server locations of this program (a path typed with
// backslashes), which would put the file into another folder.
Error xfer_backslash_name_error(RemoteKind kind);
Result<TransferEndpoint> xfer_child(const TransferEndpoint& folder, const std::string& name);

// The path's location text names an SFTP, FTP, FTPS or MTP place, a path
// inside an SMB share, or a member of a disk image on an FTP server.
bool xfer_is_remote_text(const std::string& path);

// Both endpoints are on one server (same protocol, port, host and user).
bool xfer_same_server(const TransferEndpoint& a, const TransferEndpoint& b);

}  // namespace varnwick
