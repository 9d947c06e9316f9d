#pragma once
// The check every writer to this machine's disk makes before the platform's
// safe write: the place the target lies in must take files (a disk image on
// a server, an archive or a share list does not, whatever path the text
// would make on the disk), then the platform checks the path for links.
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

Status place_write_check(std::string_view target);

}  // namespace varnwick
