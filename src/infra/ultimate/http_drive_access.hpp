#pragma once
// The drive access the program installs: every question the disk image
// checks ask of a C64 Ultimate goes to the device over its HTTP client.
#include <memory>

#include "infra/ultimate/drive_access.hpp"

namespace varnwick {

std::shared_ptr<UltimateDriveAccess> ultimate_http_drive_access();

}  // namespace varnwick
