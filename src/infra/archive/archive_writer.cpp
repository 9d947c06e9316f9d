/*
 * Puts the ZIP, 7z and system-library writers behind one type: a factory picks the writer by
 * format and takes over the output descriptor, and later calls are forwarded through std::visit to
 * the one held in writer_.
 */
#include "infra/archive/archive_writer.hpp"

namespace varnwick {

Result<ArchiveWriter> ArchiveWriter::for_new_archive(platform::Fd output, ArchiveFormat format) {
    if (format == ArchiveFormat::Zip) return ArchiveWriter(ZipWriter(std::move(output)));
    if (format == ArchiveFormat::SevenZip) return ArchiveWriter(SevenZipWriter(std::move(output)));
    auto system = SystemArchiveWriter::open(std::move(output), format);
    if (!system) return std::move(system).take_error();
    return ArchiveWriter(std::move(*system));
}

Result<ArchiveWriter> ArchiveWriter::for_rewrite(platform::Fd output, ArchiveFormat format) {
    if (format == ArchiveFormat::Zip) {
        ZipWriter zip(std::move(output));
        // Must come before the move into the result; an old archive may hold more entries than the
        // 65,535 a new pack may have.
        zip.allow_many_entries();
        return ArchiveWriter(std::move(zip));
    }
    // 7z lands here too, unlike in for_new_archive, where SevenZipWriter takes it.
    auto system = SystemArchiveWriter::open(std::move(output), format);
    if (!system) return std::move(system).take_error();
    return ArchiveWriter(std::move(*system));
}

Status ArchiveWriter::add_folder(std::string_view name, OptFileTime modified) {
    return std::visit([&](auto& w) { return w.add_folder(name, modified); }, writer_);
}

Status ArchiveWriter::add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report) {
    return std::visit([&](auto& w) { return w.add_file(name, source, modified, report); }, writer_);
}

Status ArchiveWriter::finish() {
    return std::visit([](auto& w) { return w.finish(); }, writer_);
}

}  // namespace varnwick
