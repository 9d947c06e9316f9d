#pragma once
// The Internet zone mark of downloaded files: a "user." extended attribute
// holding the same 26 bytes that the zone identifier stream holds elsewhere.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::string_view kZoneMarkAttribute = "user.Zone.Identifier";
inline constexpr std::string_view kZoneMarkContent = "[ZoneTransfer]\r\nZoneId=3\r\n";

// Marks the open file. A file system without user attributes leaves the mark
// out and this succeeds; any other failure is returned.
Status xfer_mark_downloaded(const std::string& path, int fd);

// The mark is there and holds exactly the 26 bytes.
bool zone_mark_present(const std::string& path);

}  // namespace varnwick
