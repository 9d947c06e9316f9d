/*
 * Words a failed connection attempt for the user by visiting the variant with one overload for
 * each kind of failure.
 */
#include "infra/remote/connect_error.hpp"


namespace varnwick {

Message connect_error_text(const RemoteConnectError& error) {
    struct Text {
        Message operator()(const UnknownHostKey& e) const { return msg("Unknown server key {}", e.fingerprint); }
        Message operator()(const HostKeyChanged& e) const {
            return msg("The server key changed ({}) and does not match known_hosts (line {}). Connection refused.",
                       e.fingerprint, e.line);
        }
        Message operator()(const AuthFailed&) const { return msg("Wrong user name, password or key"); }
        Message operator()(const OtherConnectError& e) const { return e.text; }
    };
    // An alternative added to the variant without a matching overload in Text fails to compile
    // here.
    return std::visit(Text{}, error);
}

}  // namespace varnwick
