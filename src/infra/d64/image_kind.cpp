#include "infra/d64/image_kind.hpp"

#include <optional>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// The extension of the last component: none for a missing name, "..", or a
// name whose only dot leads it; empty for a name ending in a dot.
std::optional<std::string_view> extension_of(std::string_view path) {
    const auto sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (name.empty() || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

DiskImageKind disk_image_kind(std::string_view path) {
    const auto ext = extension_of(path);
    if (!ext || ext->size() != 3) return DiskImageKind::Other;
    if (ascii_equal_ignore_case(*ext, "d64")) return DiskImageKind::D64;
    if (ascii_equal_ignore_case(*ext, "d71")) return DiskImageKind::D71;
    if (ascii_equal_ignore_case(*ext, "d81")) return DiskImageKind::D81;
    return DiskImageKind::Other;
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
