#pragma once
// The one writer Pack and the archive edits write through: our own ZIP
// writer (ZIP archives, new or rewritten), our own 7z writer (new 7z
// archives) or the system library's writer (tar.gz, and 7z rewrites).
#include <variant>

#include "infra/archive/sevenz_writer.hpp"
#include "infra/archive/sysarchive_writer.hpp"
#include "infra/archive/zip_writer.hpp"

namespace varnwick {

class ArchiveWriter {
public:
    explicit ArchiveWriter(ZipWriter zip) : writer_(std::move(zip)) {}
    explicit ArchiveWriter(SystemArchiveWriter system) : writer_(std::move(system)) {}
    explicit ArchiveWriter(SevenZipWriter sevenz) : writer_(std::move(sevenz)) {}

    // Pack's writer for a new archive: ZIP and 7z through our own writers.
    static Result<ArchiveWriter> for_new_archive(platform::Fd output, ArchiveFormat format);
    // The writer of a rewrite: ZIP through our own writer, which copies the
    // unchanged entries as they are stored; 7z and tar.gz through the system
    // library.
    static Result<ArchiveWriter> for_rewrite(platform::Fd output, ArchiveFormat format);

    Status add_folder(std::string_view name, OptFileTime modified);
    Status add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report);
    Status finish();
    // The system writer, for entries copied from an old archive; nothing for ZIP.
    SystemArchiveWriter* system() { return std::get_if<SystemArchiveWriter>(&writer_); }
    // Our ZIP writer, for entries copied as stored; nothing for the others.
    ZipWriter* zip() { return std::get_if<ZipWriter>(&writer_); }

private:
    std::variant<ZipWriter, SystemArchiveWriter, SevenZipWriter> writer_;
};

}  // namespace varnwick
