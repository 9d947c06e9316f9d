#pragma once
// Checks on the C64 Ultimate's drives before a disk image on its storage is
// touched: no drive and no IEC partition may be using an image that is about
// to be rewritten.
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

class UltimateClient;

// Nothing when no drive reports `image_path` (an absolute FTP path of a D64)
// as mounted and no IEC partition lies at or inside it; else why not.
std::optional<std::string> ultimate_check_image_unused(UltimateClient& client, std::string_view image_path);

}  // namespace varnwick
