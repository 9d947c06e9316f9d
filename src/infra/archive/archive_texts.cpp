/*
 * Each function builds a new Error from a kind and a message, so wrappers such as member_error can
 * replace the text and keep the kind.
 */
#include "infra/archive/archive_texts.hpp"

#include <string>

#include "domain/message.hpp"

namespace varnwick {

Error archive_member_not_found() { return Error(ErrorKind::NotFound, msg("Archive member not found")); }

Error archive_too_large_to_preview() {
    return Error(ErrorKind::Other, msg("File is too large to preview"));
}

Error disk_image_unavailable() {
    return Error(ErrorKind::Unsupported, msg("This operation is not available yet"));
}

}  // namespace varnwick
