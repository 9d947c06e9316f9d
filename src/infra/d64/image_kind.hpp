#pragma once
// The three Commodore disk image kinds, told apart by file name.
#include <cstdint>
#include <string_view>

namespace varnwick {

enum class DiskImageKind : std::uint8_t { D64 = 0, D71 = 1, D81 = 2, Other = 3 };

// The kind named by the extension of the last path component ("d64", "d71",
// "d81", ASCII case ignored); Other for anything else. Reads only the name.
DiskImageKind disk_image_kind(std::string_view path);

// "D64", "D71", "D81"; empty for Other.
std::string_view disk_image_kind_text(DiskImageKind kind);

}  // namespace varnwick
