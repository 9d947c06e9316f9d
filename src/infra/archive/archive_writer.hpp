#pragma once
// The one writer Pack and the archive edits write through: our own ZIP
// writer (new ZIP archives made by Pack) or the system library's writer
// (7z, tar.gz and every rewrite of an existing archive).
#include <variant>

#include "infra/archive/sysarchive_writer.hpp"
#include "infra/archive/zip_writer.hpp"

namespace varnwick {

class ArchiveWriter {
public:
    explicit ArchiveWriter(ZipWriter zip) : writer_(std::move(zip)) {}
    explicit ArchiveWriter(SystemArchiveWriter system) : writer_(std::move(system)) {}

    // Pack's writer for a new archive: ZIP through our own writer.
    static Result<ArchiveWriter> for_new_archive(platform::Fd output, ArchiveFormat format);
    // The system library's writer, for rewrites.
    static Result<ArchiveWriter> for_rewrite(platform::Fd output, ArchiveFormat format);

    Status add_folder(std::string_view name, OptFileTime modified);
    Status add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report);
    Status finish();
    // The system writer, for entries copied from an old archive; nothing for ZIP.
    SystemArchiveWriter* system() { return std::get_if<SystemArchiveWriter>(&writer_); }

private:
    std::variant<ZipWriter, SystemArchiveWriter> writer_;
};

}  // namespace varnwick
