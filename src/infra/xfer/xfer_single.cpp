/*
 * Resolves a path to an endpoint and does one small job there: create, test, read, replace or
 * checksum. Members of archives on this machine are read by the archive code, while other reads
 * share one reader interface for local and remote files. Remote writes go through the same upload
 * as larger transfers. Where a probe is made it comes first, because the kind, size or existence
 * it reports decides the next step. No state is kept between calls, so a probe's answer may be
 * outdated by the time data moves.
 */
#include "infra/xfer/xfer_single.hpp"

#include "core/queue.hpp"
#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/container_split.hpp"
#include "infra/content_hash.hpp"
#include "infra/ftp/ftp_operations.hpp"
#include "infra/mtp/mtp_streams.hpp"
#include "infra/sftp/sftp_file_stream.hpp"
#include "infra/smb/smb_remote_client.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_endpoint.hpp"
#include "platform/file_ops.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Error file_exists_error() { return Error(ErrorKind::AlreadyExists, msg("The file already exists")); }

// Saving keeps the old file until the new content is complete and flushed.
platform::SafeWriteOptions save_options() { return {true, false, true, 0666}; }

}  // namespace

Status xfer_create_file(const std::string& path) {
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return std::move(endpoint).take_error();
    if (endpoint->kind == EndpointKind::Local) {
        auto fd = platform::create_new_file(path, 0666);
        if (!fd) return std::move(fd).take_error();
        // The result of the close is the answer, so an error that shows up only there still
        // reaches the caller.
        return fd->close();
    }
    const RemoteHandle& file = *endpoint->remote;
    switch (file.kind) {
        case RemoteKind::Ftp:
            return ftp_create_empty_file(file);
        case RemoteKind::Mtp:
            return mtp_create_empty_file(file);
        case RemoteKind::Sftp:
        case RemoteKind::Smb: {
            auto probe = xfer_probe(*endpoint);
            if (!probe) return std::move(probe).take_error();
            if (probe->exists()) return file_exists_error();
            // Both write a hidden name first; taken by a plain rename, the
            // name stays with whoever created it since the look.
            auto writer = file.kind == RemoteKind::Sftp ? sftp_open_new_writer(file) : smb_open_new_writer(file);
            if (!writer) return std::move(writer).take_error();
            // Finishing the writer without having written a byte is what leaves an empty file
            // under the name.
            return finish_writer(std::move(writer).value());
        }
    }
    return {};
}

Status xfer_create_folder(const std::string& path) {
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return std::move(endpoint).take_error();
    return xfer_make_folders(*endpoint);
}

// A path that cannot be resolved and a probe that fails also give false, so false does not prove
// that the name is free.
bool xfer_path_exists(const std::string& path) {
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return false;
    auto probe = xfer_probe(*endpoint);
    return probe && probe->exists();
}

Result<ReadBytes> xfer_read_file(const std::string& path, std::uint64_t limit, const ReadRules& rules) {
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return std::move(endpoint).take_error();
    if (endpoint->kind == EndpointKind::Local && archive_path_has_member(path)) {
        auto read = archive_read_member(path, limit, !rules.whole_or_nothing, rules.cancel);
        // Tested before the read's own result, so a cancel gives the cancelled error whether the
        // archive code failed or finished.
        if (rules.cancel.is_cancelled()) return cancelled_error();
        if (!read) return std::move(read).take_error();
        return ReadBytes{std::move(read->bytes), read->full_size};
    }
    auto probe = xfer_probe(*endpoint);
    if (!probe) return std::move(probe).take_error();
    // A folder is reported just like a missing name: only a plain file can be read here.
    if (probe->kind != ProbeKind::File) return platform::error_from_errno(ENOENT);
    if (rules.whole_or_nothing && probe->size > limit) return Error(ErrorKind::FileTooLarge, std::string());
    auto reader = xfer_open_reader(*endpoint);
    if (!reader) return std::move(reader).take_error();
    ReadBytes out;
    out.size = probe->size;
    // Reserving the smaller of the two keeps a large limit from allocating more than a small file
    // needs.
    out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, probe->size)));
    std::vector<char> piece(64 * 1024);
    // Counts the bytes received, not the probed size: a file that shrank since the probe ends at
    // the empty read, and one that grew is read on up to the limit.
    while (out.bytes.size() < limit) {
        if (rules.cancel.is_cancelled()) return cancelled_error();
        // The last request is cut to what the limit still allows. With a limit of 100000 and full
        // reads, the requests are 65536 and then 34464 bytes.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), limit - out.bytes.size()));
        auto n = (*reader)->read(piece.data(), want);
        if (!n) return std::move(n).take_error();
        if (*n == 0) break;
        out.bytes.insert(out.bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return out;
}

Status xfer_write_file(const std::string& path, std::string_view bytes) {
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return std::move(endpoint).take_error();
    if (endpoint->kind == EndpointKind::Local) {
        if (archive_path_has_member(path)) return platform::error_from_errno(EACCES);
        return platform::safe_write_bytes(path, save_options(), bytes);
    }
    auto probe = xfer_probe(*endpoint);
    if (!probe) return std::move(probe).take_error();
    const bool existed = probe->exists();
    // Each call builds a new reader over its own copy, so the content can be opened again from its
    // first byte. The lambda holds only a view, so the caller's bytes must last until the upload
    // returns.
    const auto open = [bytes]() -> Result<RemoteReaderPtr> {
        return xfer_memory_reader(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    JobProgress quiet;
    return xfer_upload(open, *endpoint->remote, bytes.size(), existed, quiet);
}

Result<std::string> xfer_sha256_file(const std::string& path, const CancelFlag& cancel) {
    if (const ClassifiedPlace place = place_on_disk(path); place.inside_container() && place.is_member()) {
        return archive_member_sha256(place.container, place.member, cancel);
    }
    // Members of an image on a server are read from the downloaded image.
    D64ImageCache image;
    auto endpoint = xfer_source_endpoint(path, image, cancel);
    if (!endpoint) return std::move(endpoint).take_error();
    auto reader = xfer_open_reader(*endpoint);
    if (!reader) return std::move(reader).take_error();
    auto digest = sha256_hex_of_reader(
        [&reader](std::span<std::byte> buffer) {
            return (*reader)->read(reinterpret_cast<char*>(buffer.data()), buffer.size());
        },
        cancel);
    if (!digest) return digest;
    return ascii_lower(*digest);
}

}  // namespace varnwick
