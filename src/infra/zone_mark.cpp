/*
 * Writes the mark through an open descriptor and checks it by path.
 */
#include "infra/zone_mark.hpp"

#include "platform/file_ops.hpp"

namespace varnwick {

Status xfer_mark_downloaded(const std::string& /*path*/, int fd) {
    Status s = platform::set_xattr(fd, std::string(kZoneMarkAttribute), kZoneMarkContent);
    if (!s && s.error().kind == ErrorKind::Unsupported) return {};
    return s;
}

bool zone_mark_present(const std::string& path) {
    auto value = platform::get_xattr(path, std::string(kZoneMarkAttribute));
    // A failed read, a missing attribute and different content all count as unmarked.
    return value && value->has_value() && **value == kZoneMarkContent;
}

}  // namespace varnwick
