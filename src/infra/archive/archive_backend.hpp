#pragma once
// Archives and disk images as the provider's archive backend.
#include <memory>

#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {

std::shared_ptr<const ArchiveBackend> make_archive_backend();

}  // namespace varnwick
