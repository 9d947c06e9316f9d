/*
 * Writes ZIP, 7z or gzip-compressed tar archives through libarchive into an already open
 * descriptor. After open has chosen the format, each entry is a header followed by its data, and
 * finish closes the archive before the descriptor. The write callback can give the C library no
 * more than a failure code, so it leaves the real I/O error in the shared Output, where status_of
 * picks it up once the library call has failed.
 */
#include "infra/archive/sysarchive_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <limits>
#include <string>
#include <vector>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kChunk = 65536;

struct EntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

}  // namespace

// libarchive closes an unfinished archive when freeing it, which can still call the write
// callback. The Output must therefore outlive this handle; as output_ is declared before archive_,
// destruction runs in that order.
void SystemArchiveWriter::Free::operator()(struct archive* a) const { archive_write_free(a); }

// Hands the library's bytes to the descriptor whole or not at all: write_all leaves no partial
// count to report. On failure the error is parked in `pending` and -1 makes the library call fail,
// which leads its caller to status_of.
long long SystemArchiveWriter::write_callback(struct archive*, void* client, const void* buffer, std::size_t length) {
    if (length == 0) return 0;
    auto* out = static_cast<Output*>(client);
    const std::string_view bytes(static_cast<const char*>(buffer), length);
    if (Status s = platform::write_all(out->fd.get(), bytes); !s) {
        out->pending = std::move(s).take_error();
        return -1;
    }
    return static_cast<long long>(length);
}

Result<SystemArchiveWriter> SystemArchiveWriter::open(platform::Fd output, ArchiveFormat format) {
    SystemArchiveWriter w;
    w.format_ = format;
    // On the heap because the library keeps this raw pointer from archive_write_open2 on, while
    // the writer object itself is moved out to the caller.
    w.output_ = std::make_unique<Output>();
    w.output_->fd = std::move(output);
    struct archive* a = archive_write_new();
    if (!a) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
    w.archive_.reset(a);
    int rc = ARCHIVE_OK;
    switch (format) {
        case ArchiveFormat::Zip:
            rc = archive_write_set_format_zip(a);
            if (rc == ARCHIVE_OK) rc = archive_write_set_options(a, "zip:hdrcharset=UTF-8");
            break;
        case ArchiveFormat::SevenZip:
            rc = archive_write_set_format_7zip(a);
            break;
        case ArchiveFormat::TarGz:
            rc = archive_write_set_format_pax_restricted(a);
            if (rc == ARCHIVE_OK) rc = archive_write_add_filter_gzip(a);
            break;
    }
    // Our callback writes straight to the file; the library's own blocking
    // would pad the last block of a compressed stream.
    if (rc == ARCHIVE_OK) rc = archive_write_set_bytes_in_last_block(a, 1);
    if (rc == ARCHIVE_OK) {
        rc = archive_write_open2(a, w.output_.get(), nullptr,
                                 reinterpret_cast<archive_write_callback*>(&SystemArchiveWriter::write_callback),
                                 nullptr, nullptr);
    }
    if (Status s = w.status_of(rc); !s) return std::move(s).take_error();
    return w;
}

Status SystemArchiveWriter::status_of(int status) {
    if (status == ARCHIVE_OK) return {};
    // The parked error is moved out and cleared, so it is reported once and cannot be blamed for a
    // later failure.
    if (output_->pending) {
        Error e = std::move(*output_->pending);
        output_->pending.reset();
        return e;
    }
    const char* text = archive_error_string(archive_.get());
    // The library's words say what broke; they follow a sentence of ours.
    if (text && *text) return Error(ErrorKind::Other, msg("Archive write failed: {}", to_valid_utf8(text)));
    return Error(ErrorKind::Other, msg("Archive write failed"));
}

Status SystemArchiveWriter::entry_header(std::string_view name, bool is_file, std::uint64_t size,
                                         OptFileTime modified) {
    if (!is_file) size = 0;
    // libarchive takes the size as a signed 64-bit number; a larger one would turn negative in the
    // cast below.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Error(ErrorKind::FileTooLarge, msg("file too large"));
    }
    std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
    if (!entry) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
    const std::string text(name);
    // A name that is not UTF-8 goes in as its bytes: the pax writer keeps
    // them in a header marked "hdrcharset=BINARY" and says so with a warning,
    // which is the one warning that is not a failure.
    const bool raw_name = !is_valid_utf8(text);
    if (raw_name) {
        archive_entry_copy_pathname(entry.get(), text.c_str());
    } else {
        archive_entry_set_pathname_utf8(entry.get(), text.c_str());
    }
    archive_entry_set_filetype(entry.get(), is_file ? AE_IFREG : AE_IFDIR);
    archive_entry_set_perm(entry.get(), is_file ? 0644 : 0755);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    // File times count 100 ns steps, 10,000,000 to the second: 15,000,000 steps past the epoch
    // become 1 s and 500,000,000 ns. A time before the Unix epoch is left unset.
    if (modified && *modified >= kUnixEpochFileTime) {
        const FileTime e = *modified - kUnixEpochFileTime;
        archive_entry_set_mtime(entry.get(), static_cast<time_t>(e / 10000000), static_cast<long>(e % 10000000) * 100);
    }
    const int rc = archive_write_header(archive_.get(), entry.get());
    if (rc == ARCHIVE_WARN && raw_name && format_ == ArchiveFormat::TarGz) return {};
    return status_of(rc);
}

Status SystemArchiveWriter::add_folder(std::string_view name, OptFileTime modified) {
    return entry_header(name, false, 0, modified);
}

Status SystemArchiveWriter::add_file(std::string_view name, int source, OptFileTime modified,
                                     const ChunkReport& report) {
    // The header goes out before the data, so the size measured here is a promise the loop below
    // has to keep.
    auto meta = platform::stat_fd(source);
    if (!meta) return std::move(meta).take_error();
    if (Status s = entry_header(name, true, meta->size, modified); !s) return s;
    std::vector<std::uint8_t> chunk(kChunk);
    std::uint64_t remaining = meta->size;
    while (remaining > 0) {
        // Never asks for more than the promised size, so bytes appended meanwhile stay out of the
        // entry and are left for the probe to find.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        auto got = platform::read_some(source, std::span(chunk.data(), want));
        if (!got) return std::move(got).take_error();
        if (*got == 0) return Error(ErrorKind::UnexpectedEof, msg("unexpected end of file"));
        if (Status s = write_data(std::span(chunk.data(), *got)); !s) return s;
        remaining -= *got;
        if (report) {
            if (Status s = report(*got); !s) return s;
        }
    }
    // One byte beyond the promised size tells a source that has grown from one that ended where
    // expected.
    std::uint8_t probe = 0;
    auto extra = platform::read_some(source, std::span(&probe, 1));
    if (!extra) return std::move(extra).take_error();
    if (*extra != 0) return Error(ErrorKind::Other, msg("File grew during archiving"));
    return {};
}

// Any status but ARCHIVE_OK fails here, warnings included; the exception for raw names exists only
// in entry_header.
Status SystemArchiveWriter::write_header(struct archive_entry* entry) {
    return status_of(archive_write_header(archive_.get(), entry));
}

Status SystemArchiveWriter::write_data(std::span<const std::uint8_t> bytes) {
    const la_ssize_t n = archive_write_data(archive_.get(), bytes.data(), bytes.size());
    // A short count fails just like a negative one. ARCHIVE_FATAL serves only to send status_of
    // down its error path.
    if (n != static_cast<la_ssize_t>(bytes.size())) return status_of(ARCHIVE_FATAL);
    return {};
}

Status SystemArchiveWriter::finish() {
    // Closing flushes what the library still holds through the callback, so the descriptor has to
    // stay open until the handle is gone.
    Status result = status_of(archive_write_close(archive_.get()));
    archive_.reset();
    Status closed = output_->fd.close();
    output_->pending.reset();
    // The archive's own failure comes first; an error from closing the descriptor is reported only
    // when the archive was completed.
    if (!result) return result;
    return closed;
}

}  // namespace varnwick
