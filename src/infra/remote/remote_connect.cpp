#include "infra/remote/remote_connect.hpp"

#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/smb/smb_connect.hpp"

namespace varnwick {

Result<Location, RemoteConnectError> remote_connect(const ConnectRequest& request,
                                                    const std::optional<std::string>& /*accepted_fingerprint*/) {
    switch (request.server.protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return ftp_connect(request.server, request.password);
        case RemoteProtocol::Smb:
            return smb_connect(request.server, request.password);
        case RemoteProtocol::Sftp:  // the SFTP client plugs in here
        case RemoteProtocol::Mtp:   // and the MTP device layer here
        case RemoteProtocol::None:
            break;
    }
    return RemoteConnectError{OtherConnectError{remote_not_connected_error(request.server).text}};
}

bool remote_is_connected(const RemoteServer& server) { return server_is_connected(server); }

void remote_disconnect(const RemoteServer& server) {
    switch (server.protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            ftp_disconnect(server);
            break;
        default:  // SFTP plugs in here; SMB and MTP keep no session of ours
            break;
    }
}

}  // namespace varnwick
