/*
 * Connects to and disconnects from servers by switching on the protocol. remote_connect answers
 * with the location to open or with a RemoteConnectError, and remote_disconnect ends the session
 * that an FTP or SFTP connect began. The remaining functions hand their arguments straight on.
 */
#include "infra/remote_access/remote_connect.hpp"

#include "infra/ftp/ftp_session.hpp"
#include "infra/mtp/mtp_devices.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/ssh_terminal.hpp"
#include "infra/smb/smb_connect.hpp"

namespace varnwick {

Result<Location, RemoteConnectError> remote_connect(const ConnectRequest& request,
                                                    const std::optional<std::string>& accepted_fingerprint) {
    switch (request.server.protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return ftp_connect(request.server, request.password);
        case RemoteProtocol::Smb:
            return smb_connect(request.server, request.password);
        case RemoteProtocol::Sftp: {
            SftpLogin login;
            login.password = request.password;
            login.key_file = request.key_file;
            login.key_passphrase = request.key_passphrase;
            // SFTP is the one protocol that uses the key file, the passphrase and the accepted
            // fingerprint; for the others these fields are ignored.
            return sftp_connect(request.server, std::move(login), accepted_fingerprint);
        }
        case RemoteProtocol::Mtp: {
            // A device needs no login: being present is enough.
            auto opened = mtp_open_device(request.server, "/");
            // The opened handle itself is not kept: the call only proves that the root can be
            // reached, and a failure keeps just its message.
            if (!opened) return RemoteConnectError{OtherConnectError{opened.error().message}};
            return remote_url_with_path(request.server, "/");
        }
        case RemoteProtocol::None:
            break;
    }
    // Reached for None, and for a value outside the enumeration, so every path returns an answer.
    return RemoteConnectError{OtherConnectError{remote_not_connected_error(request.server).message}};
}

// Gives false for SMB, even after a successful remote_connect, since server_is_connected answers
// that protocol with a fixed false.
bool remote_is_connected(const RemoteServer& server) { return server_is_connected(server); }

void remote_disconnect(const RemoteServer& server) {
    switch (server.protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            ftp_disconnect(server);
            break;
        case RemoteProtocol::Sftp:
            sftp_disconnect(server);
            break;
        default:  // SMB and MTP keep no session of ours
            break;
    }
}

Result<std::string> remote_ssh_terminal(const RemoteServer& server, const std::optional<std::string>& folder,
                                        const std::optional<std::string>& key_file) {
    return launch_ssh_terminal(server, folder, key_file);
}

}  // namespace varnwick
