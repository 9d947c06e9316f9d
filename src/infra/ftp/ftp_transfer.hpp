#pragma once
// Downloads and uploads, each on a control connection of its own logged in
// with the session's login, so a long transfer never holds up the listings
// and changes that share the session's connection. A download counts as
// complete only when the data ended and the server confirmed the transfer
// (226 or 250); anything else is an error, never a short file. An upload
// counts as complete only when finish got that confirmation.
#include "infra/remote/byte_stream.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

Result<RemoteReaderPtr> ftp_open_reader(const RemoteHandle& file);
// Creates or replaces the file. The cached listings of its folder are
// dropped now and again when the writer ends.
Result<RemoteWriterPtr> ftp_open_writer(const RemoteHandle& file);

}  // namespace varnwick
