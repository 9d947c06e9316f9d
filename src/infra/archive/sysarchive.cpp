/*
 * Reads archives through libarchive, with the format chosen from the path, and adds checks of its
 * own for gzip streams and RAR files. The reader goes forward only: it hands out plain files and
 * folders, counts what it passes over, and keeps a running CRC for the current entry. The cursor
 * builds access by index on top of it, moving ahead where it can and opening the archive again to
 * go back. It compares the member it reaches with the earlier listing, and the bytes read with the
 * listed size. After an error it drops its reader, so the next seek starts afresh.
 */
#include "infra/archive/sysarchive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <vector>

#include "domain/container_kind.hpp"
#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/rar4_checksums.hpp"
#include "infra/archive/zip_directory.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kBlockSize = 65536;

Error member_size_error() { return Error(ErrorKind::Other, msg("Invalid archive member size")); }
Error unexpected_end() { return Error(ErrorKind::UnexpectedEof, std::string()); }

// The read callback given to libarchive: a count above zero is data, zero is the end, and -1 is an
// error. The bytes stay in the source's own buffer and are not copied here.
la_ssize_t read_checked_gzip(struct archive* a, void* client, const void** buffer) {
    auto* source = static_cast<GzipCheckedSource*>(client);
    auto piece = source->next();
    if (!piece) {
        // The "%s" keeps percent signs in the message from being taken as formats. read_error()
        // prefers the source's own error, so this text is mainly for the library.
        archive_set_error(a, -1, "%s", word(Language::English, piece.error().message).c_str());
        return -1;
    }
    *buffer = piece->data();
    return static_cast<la_ssize_t>(piece->size());
}

}  // namespace

void SystemArchiveReader::Free::operator()(struct archive* a) const { archive_read_free(a); }

Error archive_changed_error() { return Error(ErrorKind::Other, msg("Archive changed during extraction")); }

Result<SystemArchiveReader> SystemArchiveReader::open(const std::string& path) {
    struct archive* a = archive_read_new();
    if (!a) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
    // The reader owns the handle from here on, so the early returns below free it.
    SystemArchiveReader reader(a);
    const auto kind = container_kind_of_path(path);
    int rc = ARCHIVE_OK;
    if (kind == ContainerKind::SevenZip) {
        rc = archive_read_support_format_7zip(a);
    } else if (kind == ContainerKind::Zip) {
        rc = archive_read_support_format_zip(a);
    } else if (kind == ContainerKind::Rar) {
        rc = archive_read_support_format_rar(a);
        // The library has separate readers for the older RAR formats and RAR5, so both are
        // enabled.
        if (rc == ARCHIVE_OK) rc = archive_read_support_format_rar5(a);
        reader.rar_checksums_ = rar4_file_checksums(path);
    } else {
        // The gzip layer is ours, so that its check at the end is made.
        auto source = GzipCheckedSource::open(path);
        if (!source) return std::move(source).take_error();
        reader.gzip_ = std::move(*source);
        rc = archive_read_support_format_tar(a);
        // The library holds a raw pointer to the source, which must therefore be stored in the
        // reader first. No skip callback is given, so data the library passes over still goes
        // through the gzip layer.
        if (rc == ARCHIVE_OK) rc = archive_read_open(a, reader.gzip_.get(), nullptr, read_checked_gzip, nullptr);
    }
    if (rc == ARCHIVE_OK && !reader.gzip_) rc = archive_read_open_filename(a, path.c_str(), kBlockSize);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return reader.read_error();
    return reader;
}

Error SystemArchiveReader::read_error() const {
    // Our gzip layer knows the exact error; the library has only its text.
    if (gzip_ && gzip_->failure()) return *gzip_->failure();
    const char* text = archive_error_string(archive_.get());
    if (!text || !*text) return Error(ErrorKind::Other, msg("Archive read failed"));
    // The library's words say what is wrong with the file; they follow a
    // sentence of ours.
    return Error(ErrorKind::Other, msg("Archive read failed: {}", to_valid_utf8(text)));
}

Result<std::optional<ArchiveMember>> SystemArchiveReader::next_member(std::uint64_t& skipped, bool drain) {
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(archive_.get(), &entry);
        if (rc == ARCHIVE_EOF) {
            // The end of the member list counts as success only when the gzip stream also ends
            // well.
            if (Status s = check_end(); !s) return std::move(s).take_error();
            return std::optional<ArchiveMember>();
        }
        // A warning (an unconvertible name, an unknown header field) leaves
        // a usable entry; only failures stop.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return read_error();
        // Must run for every header, skipped ones too, because the RAR checksums are indexed by
        // header. If header 1 is a link, the file at header 2 takes checksum 2, although its
        // source_index is 1.
        entered(entry);
        const auto type = archive_entry_filetype(entry);
        // Where the locale cannot convert the name (the "C" locale and a
        // non-ASCII name) the stored bytes stand, when they are UTF-8.
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        const char* hardlink = archive_entry_hardlink_utf8(entry);
        const bool plain = type == AE_IFREG || type == AE_IFDIR;
        // The UTF-8 call gives null for a target it cannot convert, so the plain call is asked
        // too; otherwise such a hard link would pass for an ordinary file.
        const bool linked = hardlink != nullptr || archive_entry_hardlink(entry) != nullptr;
        if (!plain || linked || !name || !is_valid_utf8(name)) {
            ++skipped;
            if (type == AE_IFLNK || linked) {
                ++links_;
                const char* shown = name ? name : archive_entry_pathname(entry);
                // Only the first kNamedLinks names are kept, while links_ goes on counting.
                if (link_names_.size() < kNamedLinks) link_names_.push_back(to_valid_utf8(shown ? shown : ""));
            }
            if (drain) {
                // Reading the data of a skipped entry puts it through the checks in read_data().
                // Without `drain` the library passes over it by itself.
                if (Status s = drain_data(); !s) return std::move(s).take_error();
            }
            continue;
        }
        ArchiveMember m;
        m.name = name;
        const la_int64_t size = archive_entry_size(entry);
        // A negative size becomes 0 before the conversion, where it would turn into a huge number.
        m.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        m.is_dir = type == AE_IFDIR;
        // An archive without times gives 0, which reads as 1 January 1970.
        m.modified = file_time_from_unix(static_cast<std::int64_t>(archive_entry_mtime(entry)));
        // Counts only the members handed out, which is also how the cursor counts its positions.
        m.source_index = accepted_++;
        return std::optional<ArchiveMember>(std::move(m));
    }
}

// Gives every entry, links and unreadable names included, and null at the end. The entry belongs
// to the library and holds only until the next header is read.
Result<struct archive_entry*> SystemArchiveReader::next_raw_entry() {
    struct archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(archive_.get(), &entry);
    if (rc == ARCHIVE_EOF) {
        if (Status s = check_end(); !s) return std::move(s).take_error();
        return static_cast<struct archive_entry*>(nullptr);
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return read_error();
    entered(entry);
    return entry;
}

void SystemArchiveReader::entered(struct archive_entry* entry) {
    const std::size_t index = headers_++;
    expected_crc_.reset();
    crc_ = 0;
    // An entry beyond the checksum list, or one that is not a regular file, is read without this
    // check.
    if (rar_checksums_ && index < rar_checksums_->size() && archive_entry_filetype(entry) == AE_IFREG) {
        expected_crc_ = (*rar_checksums_)[index];
    }
}

Status SystemArchiveReader::check_end() {
    if (!gzip_) return {};
    // The library can stop at the tar end marker with part of the gzip stream unread, so the
    // source has to be finished explicitly.
    return gzip_->finish();
}

Result<std::size_t> SystemArchiveReader::read_data(std::span<std::uint8_t> out) {
    const la_ssize_t n = archive_read_data(archive_.get(), out.data(), out.size());
    if (n < 0) return read_error();
    if (expected_crc_) {
        // The CRC is compared only when a read returns 0, so a member left half read is not
        // verified. An empty `out` also gives 0 and would look like the end.
        if (n > 0) {
            crc_ = static_cast<std::uint32_t>(crc32(crc_, out.data(), static_cast<uInt>(n)));
        } else if (crc_ != *expected_crc_) {
            return zip_checksum_error();
        }
    }
    return static_cast<std::size_t>(n);
}

Status SystemArchiveReader::drain_data() {
    std::vector<std::uint8_t> scratch(kBlockSize);
    for (;;) {
        auto got = read_data(scratch);
        if (!got) return std::move(got).take_error();
        if (*got == 0) return {};
    }
}

Status SystemArchiveCursor::seek(std::size_t index, const ArchiveMember& listed,
                                 const std::function<Status()>& check_cancel) {
    // position_ is the index of the member that comes next. At position 3, seeking 5 passes over 3
    // and 4, while seeking 2 needs a new reader, since member 2 has already been entered.
    if (!reader_ || position_ > index) {
        auto fresh = SystemArchiveReader::open(path_);
        if (!fresh) {
            // The library reads the first block while opening: damage found
            // there by our gzip layer (the one source of data errors for
            // these names) is the stream's.
            const auto kind = container_kind_of_path(path_);
            const bool gzip_family =
                kind != ContainerKind::SevenZip && kind != ContainerKind::Zip && kind != ContainerKind::Rar;
            if (gzip_family && fresh.error().kind == ErrorKind::InvalidData) stream_failed_ = true;
            return std::move(fresh).take_error();
        }
        reader_.emplace(std::move(*fresh));
        position_ = 0;
    }
    std::uint64_t skipped = 0;
    while (position_ <= index) {
        if (Status s = check_cancel(); !s) return s;
        auto next = reader_->next_member(skipped, true);
        if (!next) {
            drop_reader();
            return std::move(next).take_error();
        }
        if (!*next) {
            // The archive now holds fewer members than the index asks for.
            drop_reader();
            return unexpected_end();
        }
        ++position_;
        if (position_ == index + 1) {
            // The path may lead to another file than the one listed, so the member is compared
            // before any of its data is handed out.
            if (!(*next)->same_as(listed)) {
                drop_reader();
                return archive_changed_error();
            }
        } else if (Status s = reader_->drain_data(); !s) {
            // Members on the way are read in full, so damage in them fails the seek.
            drop_reader();
            return s;
        }
    }
    expected_ = listed.size;
    done_ = 0;
    return {};
}

void SystemArchiveCursor::drop_reader() {
    // The flag is copied first because it would be lost with the reader; it then stays set for the
    // cursor.
    if (reader_ && reader_->stream_failed()) stream_failed_ = true;
    reader_.reset();
}

// Walks to the end of the archive so that the check made there is reached. Without a reader there
// is nothing left to walk, and the call succeeds.
Status SystemArchiveCursor::finish(const std::function<Status()>& check_cancel) {
    if (!reader_) return {};
    std::uint64_t skipped = 0;
    for (;;) {
        if (Status s = check_cancel(); !s) return s;
        auto next = reader_->next_member(skipped, true);
        if (!next) {
            drop_reader();
            return std::move(next).take_error();
        }
        // next_member() has already made the end check when it reports that no member is left.
        if (!*next) break;
        ++position_;
    }
    drop_reader();
    return {};
}

Result<std::size_t> SystemArchiveCursor::read(std::span<std::uint8_t> out) {
    if (!reader_) return unexpected_end();
    auto got = reader_->read_data(out);
    if (!got) {
        drop_reader();
        return got;
    }
    if (*got == 0) {
        // The member ended early: listed with 100 bytes but over after 60, it fails here instead
        // of passing as complete.
        if (done_ != expected_) {
            drop_reader();
            return unexpected_end();
        }
        return std::size_t{0};
    }
    done_ += *got;
    // Tested after each piece, so a member longer than listed is stopped at the first piece that
    // goes past its size.
    if (done_ > expected_) {
        drop_reader();
        return member_size_error();
    }
    return got;
}

}  // namespace varnwick
