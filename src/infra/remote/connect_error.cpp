#include "infra/remote/connect_error.hpp"

#include "domain/language.hpp"
#include "domain/language_format.hpp"

namespace varnwick {

std::string connect_error_text(const RemoteConnectError& error) {
    struct Text {
        std::string operator()(const UnknownHostKey& e) const { return trf("Unknown server key {}", e.fingerprint); }
        std::string operator()(const HostKeyChanged& e) const {
            return trf("The server key changed ({}) and does not match known_hosts (line {}). Connection refused.",
                       e.fingerprint, e.line);
        }
        std::string operator()(const AuthFailed&) const { return std::string(tr("Wrong user name, password or key")); }
        std::string operator()(const OtherConnectError& e) const { return e.text; }
    };
    return std::visit(Text{}, error);
}

}  // namespace varnwick
