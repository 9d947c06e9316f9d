#include <algorithm>

#include <fmt/format.h>

#include "infra/d64/reader.hpp"

namespace varnwick {
namespace {

Error format_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

}  // namespace

Result<std::vector<std::uint8_t>> d64_extract_file(std::span<const std::uint8_t> bytes, std::uint64_t slot) {
    auto parsed = d64_parse(bytes);
    if (!parsed) return std::move(parsed).take_error();
    const auto& entries = parsed->entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const D64DirEntry& e) { return e.slot == slot; });
    if (it == entries.end()) return format_error("The file is no longer in this D64 directory slot.");
    const D64DirEntry& entry = *it;
    if (entry.directory_error) {
        return format_error("The D64 error map reports a read error in this file's directory sector.");
    }
    if (entry.unclosed) return format_error("This D64 entry is unclosed (splat).");
    if (entry.geos_vlir) {
        return format_error("GEOS VLIR record containers cannot be extracted as a sequential file.");
    }
    if (!entry.has_sequential_data()) {
        return format_error(fmt::format("D64 entries of type {} cannot be extracted.", entry.type_text));
    }
    if (!entry.size) return format_error("The file has an invalid or unreadable D64 sector chain.");

    std::vector<std::uint8_t> out;
    if (entry.first_track == 0) return out;
    out.reserve(*entry.size);
    const auto layout = d64_layout(bytes);
    const SectorImage& image = layout->image;
    unsigned track = entry.first_track;
    unsigned sector = entry.first_sector;
    // The parse proved this chain sound; the step limit only guards the loop.
    for (std::size_t steps = 0; steps < image.sector_count(); ++steps) {
        auto index = d64_sector_index(layout->tracks, track, sector);
        if (!index) return std::move(index).take_error();
        const auto data = image.sector(*index);
        if (data[0] != 0) {
            out.insert(out.end(), data.begin() + 2, data.end());
            track = data[0];
            sector = data[1];
            continue;
        }
        if (data[1] == 0) return format_error("Invalid final D64 sector length.");
        out.insert(out.end(), data.begin() + 2, data.begin() + data[1] + 1);
        return out;
    }
    return format_error("The file has an invalid or unreadable D64 sector chain.");
}

}  // namespace varnwick
