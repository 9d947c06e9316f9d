#pragma once
// Turns one file into what the viewers show: a text, a picture reduced to a
// longest side, raw bytes for the hex view or a parsed cartridge. Runs on a
// worker; the cancel flag is tested after reading and after decoding.
#include <cstdint>
#include <span>
#include <string>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/preview/preview_content.hpp"

namespace varnwick {

inline constexpr std::uint32_t kViewerMaxSide = 4096;
inline constexpr std::uint32_t kQuickViewMaxSide = 2048;

// The viewer's dispatch by extension: SID header, PRG/USR bytes, CRT
// cartridge, disk directory, picture, or text. `photo_mode` (the duplicates
// window) also opens the photo-only formats.
Result<PreviewContent> preview_load(const std::string& location, const CancelFlag& cancel, bool photo_mode);

// A text or a picture. With `metadata`, the photo extensions count as pictures
// and the slot receives the photo's camera and capture time.
Result<PreviewContent> preview_load_file(const std::string& location, const CancelFlag& cancel, std::uint32_t max_side,
                                         PhotoMetadata* metadata = nullptr);

struct DecodedPhoto {
    PreviewContent content;
    PhotoMetadata metadata;
};
Result<DecodedPhoto> preview_decode_image(const std::string& location, const CancelFlag& cancel,
                                          std::uint32_t max_side);

// Bytes from inside a disk image within an archive: text when they pass the
// text check, else bytes for the hex view.
PreviewContent preview_member_text(std::span<const std::uint8_t> bytes, std::uint64_t full_size, bool checked = true);

}  // namespace varnwick
