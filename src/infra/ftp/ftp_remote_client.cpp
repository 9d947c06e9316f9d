/*
 * Adapts the FTP functions to the RemoteClient interface, so that callers of the remote dispatch
 * need not know the protocol. Open looks up the session registered for the server and puts it in
 * the handle; the other operations on paths take that handle and pass it on.
 */
#include "infra/ftp/ftp_remote_client.hpp"

#include "infra/ftp/ftp_listing.hpp"
#include "infra/ftp/ftp_operations.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ftp/ftp_transfer.hpp"

namespace varnwick {
namespace {

class FtpRemoteClient final : public RemoteClient {
public:
    Result<RemoteHandle> open(const RemoteServer& server, const std::string& path) const override {
        // No login happens here: without a registered session the result is the not-connected
        // error, so ftp_connect must have succeeded earlier.
        return ftp_handle_for(server, path);
    }
    bool is_connected(const RemoteServer& server) const override { return ftp_is_connected(server); }
    Result<RemoteListing> list(const RemoteHandle& folder, const CancelFlag& cancel) const override {
        auto listed = ftp_list_entries(folder, cancel);
        if (!listed) return std::move(listed).take_error();
        return RemoteListing{std::move(listed).value(), 0};
    }
    RemoteMetadata metadata(const RemoteHandle& item) const override { return ftp_metadata(item); }
    // Changes go to the NoRetry functions, which send their command at most once.
    Status rename(const RemoteHandle& from, const RemoteHandle& to) const override { return ftp_rename(from, to); }
    Status remove_dir(const RemoteHandle& folder) const override { return ftp_remove_dir(folder); }
    Status remove_file(const RemoteHandle& file) const override { return ftp_remove_file(file); }
    Status make_dir(const RemoteHandle& folder) const override { return ftp_make_dir(folder); }
    Result<RemoteReaderPtr> open_reader(const RemoteHandle& file) const override { return ftp_open_reader(file); }
    Result<RemoteWriterPtr> open_writer(const RemoteHandle& file) const override { return ftp_open_writer(file); }
    // FTP has no way to ask for free space.
    std::optional<VolumeSpace> free_space(const RemoteHandle&) const override { return std::nullopt; }
};

}  // namespace

const RemoteClient& ftp_remote_client() {
    // The object has no data members, so one instance serves all threads, and the language makes
    // its construction on first use thread-safe.
    static const FtpRemoteClient client;
    return client;
}

}  // namespace varnwick
