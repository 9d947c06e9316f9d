#pragma once
// A cartridge about to be run from the PC is first looked at here: one that
// this program froze with its earlier loader is rebuilt with today's loader
// on the way to the device; every other file goes as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

// The CRC-32 (zlib's) of the earlier loader image, freeze_older_loader_image.
// This program has only ever written cartridges with today's loader, so no
// earlier loader image exists to take it from: nothing matches and every
// cartridge is sent unchanged. The day an older loader's image is known, its
// checksum goes here and freeze_rebuild_older_crt takes over.
inline constexpr std::optional<std::uint32_t> kFreezeOlderLoaderCrc = std::nullopt;

// Reads the open file whole and leaves it positioned at its start. Bytes to
// send instead of the file, nothing to send the file unchanged, or the text of
// an I/O failure (which ends the send).
Result<std::optional<std::vector<std::uint8_t>>, Message> freeze_read_crt(int fd);

}  // namespace varnwick
