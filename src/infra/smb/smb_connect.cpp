#include "infra/smb/smb_connect.hpp"

#include <fmt/format.h>
#include "domain/message.hpp"

#include "infra/smb/smb_fs.hpp"

namespace varnwick {
namespace {

RemoteConnectError failure(const std::string& unc, const Error& error) {
    if (smb_is_auth_error(error)) return AuthFailed{};
    return OtherConnectError{msg("{}: {}", unc, error.message)};
}

}  // namespace

Result<Location, RemoteConnectError> smb_connect(const RemoteServer& server,
                                                 const std::optional<std::string>& password) {
    if (password && password->find('\0') != std::string::npos) {
        return RemoteConnectError{OtherConnectError{msg("The password contains an invalid character")}};
    }
    auto smb = smb_server_from_input(server.host, server.user);
    if (!smb) return RemoteConnectError{OtherConnectError{smb.error().message}};
    const std::string& unc = smb->host;
    const std::string_view body = std::string_view(unc).substr(2);
    const std::string name(body.substr(0, body.find('\\')));
    // These credentials go to this server alone; none means a guest login.
    // They are tried on this thread first and kept only when they work, so
    // a mistyped password never replaces the one an open tab uses.
    std::optional<std::pair<std::string, std::string>> login;
    if (password || !smb->user.empty()) login.emplace(smb->user, password.value_or(std::string()));
    // A port written into the address wins over the form's.
    smb_try_login(name, std::move(login), smb->port != 445 ? smb->port : server.port);
    Status proved;
    if (smb_share_root(*smb)) {
        auto listed = smb_list_dir(unc);
        if (!listed) proved = std::move(listed).take_error();
    } else {
        auto shares = smb_list_server(name);
        if (!shares) proved = std::move(shares).take_error();
    }
    if (!proved) {
        smb_drop_tried_login();
        return failure(unc, proved.error());
    }
    smb_keep_tried_login();
    return Location(unc);
}

}  // namespace varnwick
