#pragma once
// Renaming and deleting 7z members without decoding anything: the packed
// streams of the blocks that stay are copied as they are stored and a new
// header (names changed, dropped entries gone, every CRC kept) is written
// after them, so the edit costs one read and one write of the archive.
// A solid block holding both kept and deleted members cannot be cut without
// decoding it; such an edit, and archives whose header we do not model, are
// left to the system library, which decodes and packs every entry again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "infra/archive/sevenz_header.hpp"

namespace varnwick {

struct SevenZipRawEdit {
    SevenZipHeader header;  // the new header, pack streams counted from 0
    // Byte ranges of the old archive to copy, in order: the kept pack streams.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // offset, length
};

// The edit `rule` asks for, or nothing when it needs the system library.
// Errors of the rule, and damage found in the header, fail the edit.
Result<std::optional<SevenZipRawEdit>> sevenz_plan_raw_edit(const platform::RandomReadFile& file,
                                                           const EntryRule& rule);

// Writes the edited archive into `output` (at its start, empty) and reads
// its header back to check it says what was planned.
Status sevenz_write_raw_edit(const platform::RandomReadFile& file, const SevenZipRawEdit& edit, int output,
                             const CancelFlag& cancel);

}  // namespace varnwick
