#include "infra/smb/smb_connect.hpp"

#include "domain/language.hpp"

namespace varnwick {

Result<Location, RemoteConnectError> smb_connect(const RemoteServer&, const std::optional<std::string>&) {
    return RemoteConnectError{
        OtherConnectError{std::string(tr("This action is not available yet", "Это действие пока недоступно"))}};
}

}  // namespace varnwick
