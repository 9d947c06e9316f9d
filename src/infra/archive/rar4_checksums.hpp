#pragma once
// The CRC-32 that a RAR 4 archive stores for each file, in the order of its
// file headers. The system library does not compare it with the data of
// stored members, so a damaged stored file would read as good; the reader
// compares it itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnwick {

// One value per file header (folders included), in archive order; nothing
// when the archive is not a plain single-volume RAR 4 archive whose headers
// can be walked (RAR 5, self-extracting, encrypted headers, volumes), and the
// library's own checks are then all there is.
std::optional<std::vector<std::uint32_t>> rar4_file_checksums(const std::string& path);

}  // namespace varnwick
