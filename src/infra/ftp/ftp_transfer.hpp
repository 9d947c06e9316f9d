#pragma once
// Downloads and uploads, each on a control connection of its own logged in
// with the session's login, so a long transfer never holds up the listings
// and changes that share the session's connection. A download counts as
// complete only when the data ended and the server confirmed the transfer
// (226 or 250); anything else is an error, never a short file. An upload
// counts as complete only when finish got that confirmation.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/remote/byte_stream.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

Result<RemoteReaderPtr> ftp_open_reader(const RemoteHandle& file);
// The size a RETR reply announces: "150 … (1234 bytes)".
std::optional<std::uint64_t> ftp_announced_size(std::string_view reply);
// The size in a SIZE reply: "213 1234".
std::optional<std::uint64_t> ftp_size_reply(std::string_view reply);
// Creates or replaces the file. The cached listings of its folder are
// dropped now and again when the writer ends.
Result<RemoteWriterPtr> ftp_open_writer(const RemoteHandle& file);

}  // namespace varnwick
