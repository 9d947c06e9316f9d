#pragma once
// The media path rules applied to this machine's file system: every path the
// duplicate finder reads or changes passes here first, its ancestors read
// without following a link, so a link made at any time is refused at the next
// step.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

Status check_local_media_path(std::string_view path);

// The error of a cancelled scan or hash ("Scan canceled", interrupted kind).
Error scan_canceled_error();

}  // namespace varnwick
