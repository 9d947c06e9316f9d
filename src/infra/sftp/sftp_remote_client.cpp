/*
 * Adapts the SFTP functions to the RemoteClient interface. The class holds no state: open gets a
 * handle from the registry, which may reconnect on the way, and the other operations work on the
 * handle they are given. Because handles carry their session, a caller goes through open first and
 * passes the result on.
 */
#include "infra/sftp/sftp_remote_client.hpp"

#include "infra/sftp/sftp_file_stream.hpp"
#include "infra/sftp/sftp_operations.hpp"
#include "infra/sftp/sftp_registry.hpp"

namespace varnwick {
namespace {

class SftpRemoteClient final : public RemoteClient {
public:
    Result<RemoteHandle> open(const RemoteServer& server, const std::string& path) const override {
        return sftp_handle_for(server, path);
    }
    bool is_connected(const RemoteServer& server) const override { return sftp_is_connected(server); }
    Result<RemoteListing> list(const RemoteHandle& folder, const CancelFlag& cancel) const override {
        auto listed = sftp_list(folder, cancel);
        // The two Result types differ, so the error is moved across by hand instead of returning
        // `listed`.
        if (!listed) return std::move(listed).take_error();
        return RemoteListing{std::move(listed).value(), 0};
    }
    RemoteMetadata metadata(const RemoteHandle& item) const override { return sftp_metadata(item); }
    RemoteMetadata metadata_of_link(const RemoteHandle& item) const override { return sftp_metadata_follow(item); }
    Status rename(const RemoteHandle& from, const RemoteHandle& to) const override { return sftp_rename(from, to); }
    Status remove_dir(const RemoteHandle& folder) const override { return sftp_remove_dir(folder); }
    Status remove_file(const RemoteHandle& file) const override { return sftp_remove_file(file); }
    Status make_dir(const RemoteHandle& folder) const override { return sftp_make_dir(folder); }
    Result<RemoteReaderPtr> open_reader(const RemoteHandle& file) const override { return sftp_open_reader(file); }
    Result<RemoteWriterPtr> open_writer(const RemoteHandle& file) const override { return sftp_open_writer(file); }
    std::optional<VolumeSpace> free_space(const RemoteHandle& folder) const override { return sftp_free_space(folder); }
};

}  // namespace

// The one client is built on the first call, which C++ makes thread-safe for a local static. It
// lives until the program exits, so callers may keep the reference.
const RemoteClient& sftp_remote_client() {
    static const SftpRemoteClient client;
    return client;
}

}  // namespace varnwick
