#include "infra/d64/image_kind.hpp"

#include <optional>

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

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

DiskImageKind disk_image_kind(std::string_view path) {
    const auto ext = extension_of(path);
    if (!ext || ext->size() != 3) return DiskImageKind::Other;
    const char lowered[3] = {ascii_lower((*ext)[0]), ascii_lower((*ext)[1]), ascii_lower((*ext)[2])};
    const std::string_view e(lowered, 3);
    if (e == "d64") return DiskImageKind::D64;
    if (e == "d71") return DiskImageKind::D71;
    if (e == "d81") return DiskImageKind::D81;
    return DiskImageKind::Other;
}

std::string_view disk_image_kind_text(DiskImageKind kind) {
    switch (kind) {
        case DiskImageKind::D64: return "D64";
        case DiskImageKind::D71: return "D71";
        case DiskImageKind::D81: return "D81";
        default: return "";
    }
}

}  // namespace varnwick
