/*
 * Classifies a path by the extension of its last component alone, without opening the file, using
 * a small table of lower-case extensions.
 */
#include "domain/ultimate_media.hpp"

#include <array>
#include <string>
#include <utility>

namespace varnwick {

UltimateMediaKind ultimate_media_kind(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "..") return UltimateMediaKind::Unsupported;
    const auto dot = name.rfind('.');
    // The last dot counts: "games/demo.v2.D64" gives "d64" and so DiskImage, while ".d64" has its
    // dot at 0 and is Unsupported.
    if (dot == std::string_view::npos || dot == 0) return UltimateMediaKind::Unsupported;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::pair<std::string_view, UltimateMediaKind>, 8> table{{
        {"d64", UltimateMediaKind::DiskImage},
        {"d71", UltimateMediaKind::DiskImage},
        {"d81", UltimateMediaKind::DiskImage},
        {"g64", UltimateMediaKind::DiskImage},
        {"g71", UltimateMediaKind::DiskImage},
        {"prg", UltimateMediaKind::Program},
        {"crt", UltimateMediaKind::Cartridge},
        {"sid", UltimateMediaKind::Sid},
    }};
    // A name that ends in a dot leaves an empty extension, which matches no row.
    for (const auto& [e, kind] : table)
        if (ext == e) return kind;
    return UltimateMediaKind::Unsupported;
}

}  // namespace varnwick
