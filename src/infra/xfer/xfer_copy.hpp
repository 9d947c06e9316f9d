#pragma once
// Copying files and folder trees between any two places a pane can show,
// with byte progress, cancel and the overwrite choice. What is replaced is
// replaced only once the new content arrived whole: a local target through a
// temporary file, a server target through the server's own safe upload or a
// temporary name renamed over the old file after the upload was confirmed.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/queue.hpp"
#include "infra/xfer/xfer_endpoint.hpp"

namespace varnwick {

inline constexpr std::size_t kXferBufferSize = 256 * 1024;

// One item to copy: the source and the full path of the item to create,
// its name as bytes where the place keeps bytes.
struct XferPair {
    std::string source;
    std::string destination;
    friend bool operator==(const XferPair&, const XferPair&) = default;
};

// The pairs of a copy or move; the destination folder is made first when
// several sources go into it. Every name is checked before: one the
// destination cannot carry, or two items that would get one name there,
// fail the plan naming them.
Result<std::vector<XferPair>> xfer_plan_pairs(const std::vector<std::string>& sources, const std::string& destination);

struct Measured {
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
};
Result<Measured> xfer_measure(const TransferEndpoint& endpoint, JobProgress& progress);
// The same keeping the listings for the rest of the operation.
Result<Measured> xfer_measure(const TransferEndpoint& endpoint, FolderListings& listings, JobProgress& progress);

// Takes all of `bytes` or fails.
using ByteSink = std::function<Status(std::string_view bytes)>;

// Streams the reader into the sink through `buffer`; with `expected` not 0
// the byte count must come out exactly so.
Status xfer_copy_stream(RemoteReader& reader, const ByteSink& sink, std::span<char> buffer, std::uint64_t expected,
                        JobProgress& progress);
// The same reading each time into the buffer `next_buffer` gives.
Status xfer_copy_stream(RemoteReader& reader, const ByteSink& sink, const std::function<std::span<char>()>& next_buffer,
                        std::uint64_t expected, JobProgress& progress);

using ReaderOpener = std::function<Result<RemoteReaderPtr>()>;
// Writes a file on a server from the reader `open` gives. A file that was
// there stays whole until the new one is complete; what a failed upload
// wrote is removed again, and a file another put under a new target's name
// meanwhile is left alone.
Status xfer_upload(const ReaderOpener& open, const RemoteHandle& target, std::uint64_t size, bool target_existed,
                   JobProgress& progress);

// A failure names the item that failed, in the words of a failed file copy:
// the item itself as `shown`, or the file or folder inside it that failed.
Status xfer_copy_item(const TransferEndpoint& source, const TransferEndpoint& destination, bool overwrite,
                      FolderListings& listings, JobProgress& progress, std::string_view shown);

// The whole copy job: its summary, or the text of what stopped it.
JobOutcome xfer_copy(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                     JobProgress& progress);

// Texts and path rules shared by the transfers.
bool xfer_same_path(std::string_view a, std::string_view b);
// `inner` is `outer` or lies below it.
bool xfer_path_within(std::string_view inner, std::string_view outer);
std::string xfer_display_name(std::string_view path);
// "Cancelled" alone, else "{name}: {error}".
Error xfer_item_error_text(const Error& error, std::string_view path);
// A name from a server, checked before it becomes a local file's name.
Result<std::string> xfer_local_child(const std::string& folder, const std::string& name);
// Where `name` goes inside the destination folder `folder`.
Result<std::string> xfer_join(const std::string& folder, const std::string& name);
// The folder and its missing parents on any place.
Status xfer_make_folders(const TransferEndpoint& folder);

}  // namespace varnwick
