#include "infra/archive/archive_texts.hpp"

#include <string>

#include "domain/language.hpp"

namespace varnwick {

Error archive_member_not_found() { return Error(ErrorKind::NotFound, std::string(tr("Archive member not found"))); }

Error archive_too_large_to_preview() {
    return Error(ErrorKind::Other, std::string(tr("File is too large to preview")));
}

Error disk_image_unavailable() {
    return Error(ErrorKind::Unsupported, std::string(tr("This operation is not available yet")));
}

}  // namespace varnwick
