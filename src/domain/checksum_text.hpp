#pragma once
// Reading a published SHA-256 value out of what the user pasted: a bare hash
// or one line of a ".sha256" file (the hash first, then the file name).
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// The 64 hexadecimal digits that open the only line of the text, as typed;
// nothing when the text is not exactly one line or its first token is not
// such a value.
std::optional<std::string> checksum_parse_published(std::string_view text);

// Published value and computed hash name the same digest (ASCII case ignored).
bool checksums_match(std::string_view published, std::string_view computed);

}  // namespace varnwick
