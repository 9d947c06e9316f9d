#pragma once
// The icons inside Windows programs and libraries (exe, dll, cpl, ocx, mun):
// the icon groups of a PE file's resources, each returned as the bytes of an
// ICO file holding that group's pictures.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnwick {

// How many icon groups the file's resources hold; 0 for data that is no PE
// file or has no icons.
std::size_t pe_icon_count(std::span<const std::uint8_t> file);

// One icon group as an ICO file: a group counted from 0 in the order of the
// resources, or, for a negative index, the group whose resource id is minus
// the index. Nothing when there is no such group or it cannot be read whole.
std::optional<std::vector<std::uint8_t>> pe_icon_ico(std::span<const std::uint8_t> file, std::int32_t index);

}  // namespace varnwick
