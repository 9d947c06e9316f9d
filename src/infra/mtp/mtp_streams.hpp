#pragma once
// Device files as byte streams. A reader asks the device for the pieces the
// caller reads where the device can (otherwise it fetches the file once into
// a private folder and reads that). A writer collects the bytes in a local
// staged file and sends it to the device at finish; a writer dropped before
// finish leaves nothing behind, on the device or here.
#include "infra/remote/byte_stream.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

Result<RemoteReaderPtr> mtp_open_reader(const RemoteHandle& file);
// `replace`: an existing file of that name is replaced once the new one is
// complete; otherwise finish fails with AlreadyExists.
Result<RemoteWriterPtr> mtp_open_writer(const RemoteHandle& file, bool replace = true);
// An empty new file; AlreadyExists when the name is taken.
Status mtp_create_empty_file(const RemoteHandle& file);

}  // namespace varnwick
