#pragma once
// Texts of the archive services, in the interface language of the moment.
#include "domain/error.hpp"

namespace varnwick {

// "Archive member not found" (not-found kind).
Error archive_member_not_found();
// "File is too large to preview".
Error archive_too_large_to_preview();
// What a disk image met inside a path answers until images can be browsed.
Error disk_image_unavailable();

}  // namespace varnwick
