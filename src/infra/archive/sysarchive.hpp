#pragma once
// The read side of the system archive library (libarchive) for 7z, RAR and
// gzip-compressed tar: opening a reader, walking the entry headers that count
// as members (files and folders; links, devices and nameless entries are
// skipped and counted) and positioning on one listed member to read its data.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "infra/archive/archive_member.hpp"
#include "infra/archive/gzip_checked_source.hpp"

struct archive;
struct archive_entry;

namespace varnwick {

class SystemArchiveReader {
public:
    // Formats are enabled by the name's container kind: 7z; ZIP; RAR (RAR4
    // and RAR5); anything else gzip-compressed or plain tar.
    static Result<SystemArchiveReader> open(const std::string& path);

    // The next accepted entry, or nothing at the end of the archive. Every
    // entry passed over raises `skipped`; with `drain`, its data is read and
    // dropped instead of being left to the library's skipping, which loses
    // its place inside solid 7z blocks. Warnings of the library do not stop
    // the walk; failures do.
    Result<std::optional<ArchiveMember>> next_member(std::uint64_t& skipped, bool drain = false);
    // Of the entries passed over: the links (symbolic and hard), and the
    // names of the first few of them.
    std::uint64_t links_passed() const { return links_; }
    const std::vector<std::string>& link_names() const { return link_names_; }
    // Reads and drops the rest of the current entry's data.
    Status drain_data();
    // Data of the current entry; 0 at its end.
    Result<std::size_t> read_data(std::span<std::uint8_t> out);
    // The library's text for its last failure, or "Archive read failed".
    Error read_error() const;
    // The failure was the compressed stream's as a whole (gzip), not one
    // member's.
    bool stream_failed() const { return gzip_ && gzip_->failure(); }
    // The next entry header of any kind, as the library read it (valid until
    // the next call), or nothing at the end. For rewrites, which carry every
    // entry over.
    Result<struct archive_entry*> next_raw_entry();

private:
    struct Free {
        void operator()(struct archive* a) const;
    };
    explicit SystemArchiveReader(struct archive* a) : archive_(a) {}
    // At the end of the archive: the gzip layer read to its end and checked.
    Status check_end();
    // A header was read: the checksum the archive stores for its data, if
    // the library leaves that check to us.
    void entered(struct archive_entry* entry);
    // RAR 4: every file's CRC-32 in header order.
    std::optional<std::vector<std::uint32_t>> rar_checksums_;
    std::size_t headers_ = 0;
    std::optional<std::uint32_t> expected_crc_;
    std::uint32_t crc_ = 0;
    // Declared first so that the library's reader, which reads from it, goes first.
    std::unique_ptr<GzipCheckedSource> gzip_;
    std::unique_ptr<struct archive, Free> archive_;
    std::uint64_t accepted_ = 0;
    std::uint64_t links_ = 0;
    std::vector<std::string> link_names_;
};

// A listing's way to one member's data: keeps its reader between reads, so
// members read in listing order cost one pass over the archive.
class SystemArchiveCursor {
public:
    explicit SystemArchiveCursor(std::string path) : path_(std::move(path)) {}

    // Moves to accepted entry `index`, reopening when it lies behind. The
    // entry found must match the listing's `listed` ("Archive changed during
    // extraction"); an archive that ends first is an unexpected end.
    // `check_cancel` runs before every header.
    Status seek(std::size_t index, const ArchiveMember& listed, const std::function<Status()>& check_cancel);
    // The positioned member's data; 0 at the end once its length matched.
    Result<std::size_t> read(std::span<std::uint8_t> out);
    // Reads on to the end of the archive, so that the checks made only there
    // (gzip's CRC-32 and length) cover the members already read; nothing to
    // do when none was.
    Status finish(const std::function<Status()>& check_cancel);
    // A read failed for damage of the whole compressed stream.
    bool stream_failed() const { return stream_failed_; }

private:
    void drop_reader();
    bool stream_failed_ = false;
    std::string path_;
    std::optional<SystemArchiveReader> reader_;
    std::uint64_t position_ = 0;  // accepted entries the reader has passed
    std::uint64_t expected_ = 0;
    std::uint64_t done_ = 0;
};

Error archive_changed_error();

}  // namespace varnwick
