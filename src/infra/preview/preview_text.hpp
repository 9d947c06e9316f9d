#pragma once
// Which files the viewers show as text or as pictures, and the check that
// turns file bytes into a text that can be shown.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::uint64_t kPreviewTextLimit = 524'288;        // 512 KiB
inline constexpr std::uint64_t kPreviewPictureLimit = 67'108'864;  // 64 MiB

// The lower-case extension of a location's last component: the text after its
// last dot; empty for "..", for names without a dot, for names whose only dot
// comes first (".profile") and for names ending in a dot.
std::string preview_extension(std::string_view location);

// `extension` is already in lower case.
bool is_text_extension(std::string_view extension);
bool is_image_extension(std::string_view extension);

// "Cannot preview this file as text: non-text or unsupported format".
Error not_text_error();
// "File is too large to preview".
Error too_large_to_preview_error();
// The loaders' cancellation; never shown.
Error preview_interrupted();

// The bytes as text when they are UTF-8 without control characters (TAB, LF,
// FF and CR allowed). With `truncated`, an incomplete character at the very
// end is dropped rather than refused.
Result<std::string> decode_preview_text(std::span<const std::uint8_t> bytes, bool truncated);

// "{size} · text[ · showing the beginning]".
// `checked` false: only the beginning of an archive member was read, short
// of the check at its end, and the info says so.
Message preview_text_info(std::uint64_t full_size, bool checked = true);
Message preview_unchecked_note();
// A file's size as the interface shows it ("12.3 KB").
Message preview_size(std::uint64_t bytes);

}  // namespace varnwick
