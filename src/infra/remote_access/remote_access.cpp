/*
 * Routes work on remote locations to the client of their protocol. remote_open turns a location
 * text into a RemoteHandle, through the SMB client for a share path or by parsing a URL and asking
 * the client of its protocol. The operations on folders and files take such a handle and pick the
 * client again from its kind, while remote_metadata starts from a location and opens the handle
 * itself. No session is kept here: whether a server is connected is asked of its client.
 */
#include "infra/remote_access/remote_access.hpp"

#include "domain/message.hpp"
#include "infra/ftp/ftp_remote_client.hpp"
#include "infra/mtp/mtp_remote_client.hpp"
#include "infra/sftp/sftp_remote_client.hpp"
#include "infra/smb/smb_remote_client.hpp"

namespace varnwick {
namespace {

// The stand-in for a protocol whose client is not built into this program:
// it never has a session, so every location of it is not connected.
class UnconnectedClient final : public RemoteClient {
public:
    Result<RemoteHandle> open(const RemoteServer& server, const std::string&) const override {
        return remote_not_connected_error(server);
    }
    bool is_connected(const RemoteServer&) const override { return false; }
    Result<RemoteListing> list(const RemoteHandle& h, const CancelFlag&) const override { return refuse(h); }
    RemoteMetadata metadata(const RemoteHandle& h) const override { return refuse(h); }
    Status rename(const RemoteHandle& h, const RemoteHandle&) const override { return refuse(h); }
    Status remove_dir(const RemoteHandle& h) const override { return refuse(h); }
    Status remove_file(const RemoteHandle& h) const override { return refuse(h); }
    Status make_dir(const RemoteHandle& h) const override { return refuse(h); }
    Result<RemoteReaderPtr> open_reader(const RemoteHandle& h) const override { return refuse(h); }
    Result<RemoteWriterPtr> open_writer(const RemoteHandle& h) const override { return refuse(h); }
    std::optional<VolumeSpace> free_space(const RemoteHandle&) const override { return std::nullopt; }

private:
    // One Error serves all the methods that refuse a handle, because Result, Status and
    // RemoteMetadata can each be built from it; the message is made from the handle's server.
    static Error refuse(const RemoteHandle& h) { return remote_not_connected_error(h.server); }
};

}  // namespace

const RemoteClient& remote_client_for(RemoteKind kind) {
    // A function-local static is built once, even when several threads arrive together, and lives
    // until the program ends, so the returned reference stays valid for callers that keep it.
    static const UnconnectedClient unconnected;
    switch (kind) {
        case RemoteKind::Ftp:
            return ftp_remote_client();
        case RemoteKind::Sftp:
            return sftp_remote_client();
        case RemoteKind::Mtp:
            return mtp_remote_client();
        case RemoteKind::Smb:
            return smb_remote_client();
    }
    // Reached by a kind that has no case above, so callers get a usable reference for any value.
    return unconnected;
}

Result<RemoteHandle> remote_open(std::string_view location) {
    // The literal is two backslashes: \\nas\docs goes straight to the SMB client and skips the URL
    // parsing below.
    if (location.starts_with("\\\\")) return smb_open_handle(location);
    if (auto server = remote_server_from_url(location); server && server->protocol == RemoteProtocol::Smb) {
        return Error(ErrorKind::InvalidInput, msg("SMB uses native UNC paths"));
    }
    auto parsed = parse_remote_location(location);
    if (!parsed) return Error(ErrorKind::InvalidInput, std::string(location));
    return remote_client_for(remote_kind_of(parsed->server.protocol)).open(parsed->server, parsed->path);
}

Location remote_handle_location(const RemoteHandle& handle) {
    if (handle.kind == RemoteKind::Smb) return smb_handle_unc(handle);
    return remote_url_with_path(handle.server, handle.path);
}

bool server_is_connected(const RemoteServer& server) {
    // SMB and None are answered here without asking a client, so false for an SMB server does not
    // mean that its shares cannot be opened.
    if (server.protocol == RemoteProtocol::Smb || server.protocol == RemoteProtocol::None) return false;
    return remote_client_for(remote_kind_of(server.protocol)).is_connected(server);
}

Result<RemoteListing> remote_list(const RemoteHandle& folder, const CancelFlag& cancel) {
    auto listed = remote_client_for(folder.kind).list(folder, cancel);
    if (!listed) return listed;
    // A name no location can hold fails the listing, naming it: dropping it
    // would hide a file the user has on the server.
    for (const RemoteEntry& e : listed->entries) {
        if (Status s = check_remote_name_of_entry(e.name); !s) return std::move(s).take_error();
    }
    return listed;
}

std::optional<EntryInfo> remote_metadata(std::string_view location) {
    auto handle = remote_open(location);
    if (!handle) return std::nullopt;
    auto found = remote_client_for(handle->kind).metadata(*handle);
    // There are two ways to have nothing: the call failed, or it succeeded with an empty answer.
    // Both must be ruled out before **found, which unwraps the result and then the optional inside
    // it.
    if (!found || !found.value()) return std::nullopt;
    return entry_info_of_remote(**found, remote_file_name(location).value_or(std::string()));
}

Status remote_rename(const RemoteHandle& from, const RemoteHandle& to) {
    // Only the client of `from` is called below, with both handles, so the target has to share its
    // kind and its server.
    if (from.kind != to.kind || from.server != to.server) {
        return Error(ErrorKind::Unsupported, msg("Cannot rename across servers"));
    }
    return remote_client_for(from.kind).rename(from, to);
}

Status remote_remove_dir(const RemoteHandle& folder) { return remote_client_for(folder.kind).remove_dir(folder); }
Status remote_remove_file(const RemoteHandle& file) { return remote_client_for(file.kind).remove_file(file); }
Status remote_make_dir(const RemoteHandle& folder) { return remote_client_for(folder.kind).make_dir(folder); }

Result<RemoteReaderPtr> remote_open_reader(const RemoteHandle& file) {
    return remote_client_for(file.kind).open_reader(file);
}

Result<RemoteWriterPtr> remote_open_writer(const RemoteHandle& file) {
    return remote_client_for(file.kind).open_writer(file);
}

}  // namespace varnwick
