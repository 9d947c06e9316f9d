#pragma once
// A Commodore disk image (D64, D71, D81) previewed as its directory, listed
// the way a C64 lists it.
#include <cstdint>
#include <string>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/d64/format.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/preview/preview_content.hpp"

namespace varnwick {

// The largest image of a kind the preview accepts (D64 206,114; D71 351,062;
// D81 822,400 bytes).
std::uint64_t disk_preview_limit(DiskImageKind kind);

// Reads the image (one byte more than its kind allows, so that an oversize
// image shows) and lists its directory; the result's info is
// "{kind} · {tracks} tracks · {size}".
Result<PreviewText> disk_preview_read(DiskImageKind kind, const std::string& location, const CancelFlag& cancel);

// The listing: quoted disk name, ID and DOS type, one row per file with its
// blocks, quoted name and type, and the free blocks.
Message disk_preview_text(const D64Image& directory);

}  // namespace varnwick
