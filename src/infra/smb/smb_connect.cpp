#include "infra/smb/smb_connect.hpp"

#include <fmt/format.h>
#include "domain/language.hpp"

#include "domain/language_format.hpp"
#include "platform/secret_store.hpp"
#include "platform/smb_fs.hpp"

namespace varnwick {
namespace {

RemoteConnectError failure(const std::string& unc, const Error& error) {
    if (smb_is_auth_error(error)) return AuthFailed{};
    return OtherConnectError{fmt::format("{}: {}", unc, error.text)};
}

}  // namespace

Result<Location, RemoteConnectError> smb_connect(const RemoteServer& server,
                                                 const std::optional<std::string>& password) {
    if (password && password->find('\0') != std::string::npos) {
        return RemoteConnectError{OtherConnectError{
            std::string(tr("The password contains an invalid character", "Пароль содержит недопустимый символ"))}};
    }
    auto smb = smb_server_from_input(server.host, server.user);
    if (!smb) return RemoteConnectError{OtherConnectError{smb.error().text}};
    const std::string& unc = smb->host;
    const std::string_view body = std::string_view(unc).substr(2);
    const std::string name(body.substr(0, body.find('\\')));
    // These credentials go to this server alone; none means a guest login.
    if (password || !smb->user.empty()) {
        std::string secret = password.value_or(std::string());
        smb_set_credentials(name, smb->user, secret);
        wipe_secret(secret);
    } else {
        smb_forget_credentials(name);
    }
    // A port written into the address wins over the form's.
    smb_set_server_port(name, smb->port != 445 ? smb->port : server.port);
    smb_drop_connections();
    if (auto share = smb_share_root(*smb)) {
        auto listed = smb_list_dir(unc);
        if (!listed) return failure(unc, listed.error());
        return Location(unc);
    }
    auto shares = smb_list_server(name);
    if (!shares) return failure(unc, shares.error());
    return Location(unc);
}

}  // namespace varnwick
