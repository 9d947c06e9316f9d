#pragma once
// SHA-256 of a byte source as 64 lower-case hexadecimal digits, read in 64 KiB
// steps with the cancel flag checked before every read. The content identity of
// the duplicate finder, also used for archive members and file checksums.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::size_t kHashReadSize = 65536;

// Reads up to `buffer.size()` bytes into `buffer`; 0 bytes means the source is
// exhausted. A failure of the interrupted kind is retried; any other is returned.
using ReadSome = std::function<Result<std::size_t>(std::span<std::byte> buffer)>;

// A cancel seen before a read gives an error of the interrupted kind with the
// text "Scan canceled"; callers show their own cancellation text.
Result<std::string> sha256_hex_of_reader(const ReadSome& read, const CancelFlag& cancel);
Result<std::string> sha256_hex_of_slice(std::span<const std::byte> bytes, const CancelFlag& cancel);
Result<std::string> sha256_hex_of_slice(std::string_view bytes, const CancelFlag& cancel);

// An open file: any handle with `Result<std::size_t> read(std::span<std::byte>)`.
// The caller keeps the handle open.
template <class File>
Result<std::string> sha256_hex_of_file(File& file, const CancelFlag& cancel) {
    return sha256_hex_of_reader([&file](std::span<std::byte> buffer) { return file.read(buffer); }, cancel);
}

}  // namespace varnwick
