/*
 * Maps a path to a disk image kind through the general container lookup, and a kind back to its
 * short text.
 */
#include "infra/d64/image_kind.hpp"

#include "domain/container_kind.hpp"

namespace varnwick {

DiskImageKind disk_image_kind(std::string_view path) {
    // A path that ends in a separator has no file name.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return DiskImageKind::Other;
    // Zip only stands in for a path without a known container kind; like the other containers it
    // falls to the default and gives Other.
    switch (container_kind_of_path(path).value_or(ContainerKind::Zip)) {
        case ContainerKind::D64:
            return DiskImageKind::D64;
        case ContainerKind::D71:
            return DiskImageKind::D71;
        case ContainerKind::D81:
            return DiskImageKind::D81;
        default:
            return DiskImageKind::Other;
    }
}

std::string_view disk_image_kind_text(DiskImageKind kind) {
    switch (kind) {
        case DiskImageKind::D64:
            return "D64";
        case DiskImageKind::D71:
            return "D71";
        case DiskImageKind::D81:
            return "D81";
        default:
            return "";
    }
}

}  // namespace varnwick
