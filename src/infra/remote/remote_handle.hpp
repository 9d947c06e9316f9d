#pragma once
// What every remote protocol shares: a handle to a folder or file on an
// SFTP, FTP/FTPS server, MTP device or SMB share, and the client interface
// each protocol implements. Reaching the client of a handle's protocol is
// infra/remote_access/remote_access.hpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/fs_provider.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/remote/byte_stream.hpp"
#include "infra/remote/listing_cache.hpp"
#include "infra/remote/remote_entry.hpp"

namespace varnwick {

enum class RemoteKind : std::uint8_t { Sftp = 0, Ftp = 1, Mtp = 2, Smb = 3 };

// What a protocol keeps per server, shared by every handle, reader and writer
// that works on it; it lives until the last of them lets go.
class RemoteSession {
public:
    virtual ~RemoteSession() = default;
    // The session's folder listing cache, if its protocol keeps one.
    virtual LockedListingCache* listing_cache() { return nullptr; }
};

// An opened remote path; a plain value, copying it shares the session.
struct RemoteHandle {
    RemoteKind kind = RemoteKind::Ftp;
    RemoteServer server;
    std::string path;  // "/" or "/a/b": no empty, "." or ".." parts, no trailing "/"
    std::shared_ptr<RemoteSession> session;
};

// Found, not found (nothing), or an error.
using RemoteMetadata = Result<std::optional<RemoteEntryInfo>>;

// The operations one protocol offers.
class RemoteClient {
public:
    virtual ~RemoteClient() = default;
    virtual Result<RemoteHandle> open(const RemoteServer& server, const std::string& path) const = 0;
    virtual bool is_connected(const RemoteServer& server) const = 0;
    virtual Result<RemoteListing> list(const RemoteHandle& folder, const CancelFlag& cancel) const = 0;
    // A link is described by its target where the protocol can follow it.
    virtual RemoteMetadata metadata(const RemoteHandle& item) const = 0;
    // A link is described as a link (folder sizes do not follow links).
    virtual RemoteMetadata metadata_of_link(const RemoteHandle& item) const { return metadata(item); }
    virtual Status rename(const RemoteHandle& from, const RemoteHandle& to) const = 0;
    virtual Status remove_dir(const RemoteHandle& folder) const = 0;
    virtual Status remove_file(const RemoteHandle& file) const = 0;
    virtual Status make_dir(const RemoteHandle& folder) const = 0;
    virtual Result<RemoteReaderPtr> open_reader(const RemoteHandle& file) const = 0;
    virtual Result<RemoteWriterPtr> open_writer(const RemoteHandle& file) const = 0;
    virtual std::optional<VolumeSpace> free_space(const RemoteHandle& folder) const = 0;
};

RemoteKind remote_kind_of(RemoteProtocol protocol);

// NotConnected: "Not connected to {}. Connect again (Ctrl+K)." with the server's URL.
Error remote_not_connected_error(const RemoteServer& server);

RemoteHandle remote_child(const RemoteHandle& folder, std::string_view name);

}  // namespace varnwick
