#pragma once
// The directory of a D64, D71 or D81 image as a C64 would list it.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/d64/directory_walk.hpp"
#include "infra/d64/file_chains.hpp"
#include "infra/d64/format.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/d64/reader.hpp"

namespace varnwick {

// Header texts, entries (never with byte sizes on D71 and D81) and free
// blocks when the allocation map passes its check. `kind` is D64, D71 or D81.
Result<D64Image> disk_directory_view(DiskImageKind kind, std::span<const std::uint8_t> bytes);

// The view with the byte size of every entry whose chain is sound, for
// listing the files of any of the three kinds.
Result<D64Image> disk_parse_files(DiskImageKind kind, std::span<const std::uint8_t> bytes);

// The bytes of the file in directory slot `slot` of an image of `kind`.
Result<std::vector<std::uint8_t>> disk_extract_file(DiskImageKind kind, std::span<const std::uint8_t> bytes,
                                                    std::uint64_t slot);

// The final verdict of a D71 header whose side-1 counts passed with `side1_free`.
BamVerdict d71_check_side2_bam(std::span<const std::uint8_t> header, std::uint16_t side1_free);

}  // namespace varnwick
