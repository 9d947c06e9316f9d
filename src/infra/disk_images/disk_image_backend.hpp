#pragma once
// Disk images as folders: the archive backend with the images served here
// and everything else left to the archive backend it wraps.
#include <memory>

#include "infra/file_backends.hpp"

namespace varnwick {

std::shared_ptr<const ArchiveBackend> disk_image_backend_new(std::shared_ptr<const ArchiveBackend> archives);

}  // namespace varnwick
