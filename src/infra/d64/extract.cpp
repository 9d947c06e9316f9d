/*
 * Extracts one file from a D64 image: parsing yields the entries, the slot number selects one, and
 * the shared chain reader returns its bytes.
 */
#include <algorithm>

#include "domain/message.hpp"
#include "infra/d64/file_chains.hpp"
#include "infra/d64/reader.hpp"

namespace varnwick {

Result<std::vector<std::uint8_t>> d64_extract_file(std::span<const std::uint8_t> bytes, std::uint64_t slot) {
    auto parsed = d64_parse(bytes);
    if (!parsed) return std::move(parsed).take_error();
    const auto& entries = parsed->entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const D64DirEntry& e) { return e.slot == slot; });
    if (it == entries.end()) {
        return Error(ErrorKind::InvalidData, msg("The file is no longer in this D64 directory slot."));
    }
    // Relies on the layout being there because d64_parse has just accepted the same bytes.
    const auto layout = d64_layout(bytes);
    return disk_read_file(layout->image, DiskGeometry{DiskImageKind::D64, layout->tracks}, *it);
}

}  // namespace varnwick
