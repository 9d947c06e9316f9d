#pragma once
// The write side of the system archive library (libarchive): 7z, tar.gz
// (restricted pax with gzip) and ZIP written through our own write callback
// into an open file, names handed over as UTF-8. Every rewrite of an existing
// archive goes through it, and Pack for 7z and tar.gz.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "domain/container_kind.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/archive/zip_writer.hpp"
#include "platform/file_ops.hpp"

struct archive;
struct archive_entry;

namespace varnwick {

class SystemArchiveWriter {
public:
    // Takes `output` (closed on every failure).
    static Result<SystemArchiveWriter> open(platform::Fd output, ArchiveFormat format);

    // A folder header (size 0, mode 0755).
    Status add_folder(std::string_view name, OptFileTime modified);
    // A file of the source's size (mode 0644); a source that shrinks is an
    // unexpected end, one that grows "File grew during archiving".
    Status add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report);
    // An entry read from another archive, every attribute as read.
    Status write_header(struct archive_entry* entry);
    // A piece of the current entry's data, taken whole.
    Status write_data(std::span<const std::uint8_t> bytes);
    // Completes the archive and closes the output; a pending I/O error of
    // the output wins over the library's own text.
    Status finish();

private:
    struct Output {
        platform::Fd fd;
        std::optional<Error> pending;
    };
    struct Free {
        void operator()(struct archive* a) const;
    };
    static long long write_callback(struct archive*, void* client, const void* buffer, std::size_t length);
    Status entry_header(std::string_view name, bool is_file, std::uint64_t size, OptFileTime modified);
    // Success for status 0, else the pending error, the library's text or
    // "Archive write failed".
    Status status_of(int status);

    std::unique_ptr<Output> output_;
    std::unique_ptr<struct archive, Free> archive_;
    ArchiveFormat format_ = ArchiveFormat::Zip;
};

}  // namespace varnwick
