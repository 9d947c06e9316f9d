#pragma once
// Small answers about a location text for the panes, the commands and the
// server bookkeeping: which server it is on and the breadcrumb segments of a
// remote folder. Pure functions of the text.
#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"

namespace varnwick {

struct Breadcrumb {
    std::string label;
    Location target;
    friend bool operator==(const Breadcrumb&, const Breadcrumb&) = default;
};

// The server of a remote URL, or of the FTP URL holding a disk image opened
// as a folder; nothing for local places, This PC, SMB paths and archives.
std::optional<RemoteServer> location_server(std::string_view location);
bool location_on_server(const RemoteServer& server, std::string_view location);

// From the server root to the innermost folder; nothing when the location is
// not remote (the pane then builds its own).
std::optional<std::vector<Breadcrumb>> location_breadcrumbs(std::string_view location);

}  // namespace varnwick
