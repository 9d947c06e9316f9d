/*
 * Maps a server's protocol to the kind of client that serves it, words the error shared by
 * protocols for a missing connection, and derives a child's handle from its folder's.
 */
#include "infra/remote/remote_handle.hpp"

#include "domain/message.hpp"

namespace varnwick {

RemoteKind remote_kind_of(RemoteProtocol protocol) {
    switch (protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return RemoteKind::Ftp;
        case RemoteProtocol::Mtp:
            return RemoteKind::Mtp;
        case RemoteProtocol::Smb:
            return RemoteKind::Smb;
        default:
            // RemoteProtocol::None ends here too, not only Sftp: a protocol without a case of its
            // own counts as SFTP.
            return RemoteKind::Sftp;
    }
}

Error remote_not_connected_error(const RemoteServer& server) {
    return Error(ErrorKind::NotConnected,
                 msg("Not connected to {}. Connect again (Ctrl+K).", remote_server_url(server)));
}

RemoteHandle remote_child(const RemoteHandle& folder, std::string_view name) {
    RemoteHandle child = folder;
    child.path = remote_child_path(folder.path, name);
    return child;
}

}  // namespace varnwick
