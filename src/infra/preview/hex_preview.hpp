#pragma once
// The bytes the hex view shows: the first 512 KiB of a file, with a summary
// that for a PRG file names its load address.
#include <string>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/preview/preview_content.hpp"

namespace varnwick {

inline constexpr std::uint64_t kHexPreviewLimit = 524'288;

// "{size}[ · showing the beginning][ · Load address $0801 | · incomplete load address]".
Result<PreviewBytes> hex_prg_parse(const std::string& location, const CancelFlag& cancel, bool is_prg);

// The summary for bytes already read.
Message hex_preview_info(std::uint64_t full_size, std::size_t bytes_read, const std::vector<std::uint8_t>& bytes,
                             bool is_prg);

}  // namespace varnwick
