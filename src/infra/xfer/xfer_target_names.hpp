#pragma once
// The names items get where a transfer puts them, checked before anything
// is sent. A name keeps its bytes where the place stores bytes (this
// machine, SFTP and FTP servers); a place that cannot carry it (an SMB share
// or a phone takes UTF-16, an FTP command line ends at a line break) refuses
// the item, naming it. Two items that would end up under one name there
// (the same bytes, or on a place that ignores case the same letters) are
// refused naming both, so that neither overwrites the other and no move
// deletes a source whose copy another one replaced.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "domain/result.hpp"
#include "infra/fsops/target_names.hpp"
#include "infra/xfer/xfer_endpoint.hpp"

namespace varnwick {

// The name of a source as its own place holds it: the bytes of a local
// name, the last path component of a server's, a member's name in a disk
// image on a server.
std::string xfer_source_name(std::string_view source);

// The names planned in one folder of a place, with the item that claimed each.
class XferTargetNames {
public:
    explicit XferTargetNames(const TransferEndpoint& folder);

    // Refuses a name the place cannot carry, and one that another item
    // claimed already. The refusal names the items by `shown`, or by their
    // whole `path` where both would read the same.
    Status claim(std::string_view name, std::string_view shown, std::string_view path);
    // What decides whether two names are one on this place.
    std::string key(std::string_view name) const;

private:
    Status check(std::string_view name) const;

    EndpointKind kind_;
    std::optional<RemoteKind> remote_;
    struct Claim {
        std::string shown, path;
    };
    std::unordered_map<std::string, Claim> claimed_;  // key → the item that claimed it
    std::optional<LocalTargetNames> local_;           // a folder on this machine
};

}  // namespace varnwick
