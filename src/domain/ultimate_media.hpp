#pragma once
// What a file is for a C64 Ultimate, told by its name alone.
#include <cstdint>
#include <string_view>

namespace varnwick {

enum class UltimateMediaKind : std::uint8_t { DiskImage, Program, Cartridge, Sid, Unsupported };

// The kind of the path's last component ("/" and "\" both separate) from its
// extension in ASCII lower case; "..", no extension, or a name whose only dot
// is its first character give Unsupported.
UltimateMediaKind ultimate_media_kind(std::string_view path);

}  // namespace varnwick
