#pragma once
// The viewer's body for a cartridge file: the header's facts in a grid, then
// one table row per CHIP packet.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "infra/preview/crt_reader.hpp"

namespace varnwick {

// The grid's rows, label and value, in the interface language.
std::vector<std::pair<std::string, std::string>> crt_header_rows(const CrtHeader& header);

// The five cells of one packet row.
std::array<std::string, 5> crt_chip_row(const CrtChip& chip);

void crt_header_show(const CrtHeader& header, float available_height);

}  // namespace varnwick
