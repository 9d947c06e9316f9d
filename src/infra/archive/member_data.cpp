/*
 * Takes members out of archives and disk images, into memory, into a hash or into files. The
 * path-based functions first settle what the path names: a disk image member goes to the d64
 * functions, anything else is listed and looked up as an archive member. Reading through a listing
 * mostly runs in extract_loop(), which feeds a sink and calls back for cancel and progress.
 * archive_write_member_file() stands apart: it serves worker threads, so it opens its own ZIP
 * stream and touches only atomic counts. Errors travel back as values, and a cancel is one of
 * them.
 */
#include "infra/archive/member_data.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_texts.hpp"
#include "infra/content_hash.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/place_write_check.hpp"
#include "platform/posix_error.hpp"
#include "platform/random_read.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

using Sink = std::function<Status(std::span<const std::uint8_t>)>;

// The kind alone carries the meaning; the text is left empty.
Error interrupted() { return Error(ErrorKind::Interrupted, std::string()); }

Status plain_cancel_check(const CancelFlag& cancel) {
    if (cancel.is_cancelled()) return interrupted();
    return {};
}

// The one loop over a member's data: pieces to the sink, `after_piece`
// (cancel check, progress) after each.
Status extract_loop(ArchiveListing& listing, std::size_t index, const Sink& sink,
                    const std::function<Status()>& before_header,
                    const std::function<Status(std::size_t)>& after_piece) {
    auto reader = archive_open_member(listing, index, before_header);
    if (!reader) return std::move(reader).take_error();
    // One buffer serves the whole member, so a sink must use or copy a piece before it returns.
    std::vector<std::uint8_t> buffer(listing.zip ? kZipMemberPiece : kSystemMemberPiece);
    for (;;) {
        auto got = reader->read(buffer);
        if (!got) return std::move(got).take_error();
        // A read of 0 bytes is the member's end; an empty member gets here without the sink being
        // called.
        if (*got == 0) return {};
        // The sink comes first, so after_piece counts only bytes that were taken.
        if (Status s = sink(std::span<const std::uint8_t>(buffer.data(), *got)); !s) return s;
        if (Status s = after_piece(*got); !s) return s;
    }
}

// A growing byte list that keeps what fits under its limit; past it, bytes
// are only counted up to `read_through` (so that the member's check at its
// end is reached) and then it fails with the file-too-large kind.
struct BoundedBuffer {
    std::vector<std::uint8_t> bytes;
    // The most bytes kept; bytes never grows past it.
    std::uint64_t limit = 0;
    // How far reading may go once the limit is passed. Equal to limit, it makes the first piece
    // that does not fit fail.
    std::uint64_t read_through = 0;
    // Every byte offered, kept or not.
    std::uint64_t seen = 0;

    // With limit 100, read_through 250 and pieces of 80, the first is kept whole, 20 bytes of the
    // second are kept, the third is only counted (240) and the fourth (320) fails. A member that
    // ends at 240 succeeds with 100 bytes kept.
    Status write(std::span<const std::uint8_t> piece) {
        seen += piece.size();
        // Cannot wrap below zero, since take never exceeds the room left.
        const std::uint64_t room = limit - bytes.size();
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size()));
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
        if (take < piece.size() && seen > read_through) return Error(ErrorKind::FileTooLarge, std::string());
        return {};
    }
};

// The first file member (folders passed over) whose safe path is `inner`.
std::optional<std::size_t> find_file_member(const ArchiveListing& listing, const std::string& inner) {
    const auto& members = listing.list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // paths runs parallel to the member list; a member without a path there can never match.
        const auto& path = (*listing.paths)[i];
        if (path && !members[i].is_dir && *path == inner) return i;
    }
    return std::nullopt;
}

Result<MemberBytes> read_plain_file(const std::string& path, std::uint64_t limit, bool partial) {
    auto file = platform::RandomReadFile::open(path);
    if (!file) return std::move(file).take_error();
    // Without partial, a file over the limit is refused before any of it is read; with it, the
    // first limit bytes are read and full_size still tells the whole length.
    if (file->size() > limit && !partial) return archive_too_large_to_preview();
    MemberBytes out;
    out.full_size = file->size();
    out.bytes.resize(static_cast<std::size_t>(std::min(limit, file->size())));
    auto got = file->read_at(0, out.bytes);
    if (!got) return std::move(got).take_error();
    // The read may give fewer bytes than the size promised; without this the rest would be zeros
    // that are not in the file.
    out.bytes.resize(*got);
    return out;
}

// A member without a time stays without one, so no made-up date reaches the file.
std::optional<platform::TimeSpec> unix_time_of(OptFileTime time) {
    if (!time) return std::nullopt;
    const UnixTime t = unix_time_from_file_time(*time);
    return platform::TimeSpec{t.seconds, t.nanoseconds};
}

}  // namespace

// The order of the cases matters: an FTP image location is checked first, then a path with no
// member part is read as a plain file, then disk image members, and last archive members. Each
// branch applies limit and partial in its own way: over the limit is an error without partial and
// a shortened result with it.
Result<MemberBytes> archive_read_member(const std::string& path, std::uint64_t limit, bool partial,
                                        const CancelFlag& cancel) {
    if (is_ftp_disk_image_location(path)) {
        auto image = parse_ftp_disk_image_location(path);
        if (!image) return archive_member_not_found();
        // The location names the image itself and no file in it, which is answered as a folder
        // would be.
        if (image->inner.empty()) return platform::error_from_errno(EISDIR);
        // A file of the image is read below, like one of a local image.
    }
    auto split = archive_split_path(path);
    if (!split || split->member.empty()) return read_plain_file(path, limit, partial);
    if (auto in_image = disk_image_split(path); in_image && !in_image->member.empty()) {
        auto bytes = d64_read_member(in_image->image, in_image->member, cancel);
        if (!bytes) return std::move(bytes).take_error();
        // The d64 reader gives the member whole, so the limit is applied afterwards; full_size is
        // taken before the cut.
        if (bytes->size() > limit && !partial) return archive_too_large_to_preview();
        MemberBytes out{std::move(*bytes), 0};
        out.full_size = out.bytes.size();
        if (out.bytes.size() > limit) out.bytes.resize(static_cast<std::size_t>(limit));
        return out;
    }
    auto image = archive_locate_member(split->container, split->member);
    if (!image) return std::move(image).take_error();
    // A disk image found on the way to the member, with a path left inside it, is not read as an
    // archive.
    if (*image && !(*image)->inner.empty()) return disk_image_unavailable();
    auto listing = archive_list_members(split->container, cancel);
    if (!listing) return std::move(listing).take_error();
    auto index = find_file_member(*listing, split->member);
    if (!index) return archive_member_not_found();
    const std::uint64_t size = listing->list()[*index].size;
    // Decided on the listed size, before anything is decoded. The buffer still guards against a
    // member that yields more than its listing says.
    if (size > limit && !partial) return archive_too_large_to_preview();
    // A member listed too large to read through is not started on in vain.
    const bool through = partial && size <= kMemberCheckThrough;
    // When reading through, a member a little over the limit is read to its end and its check runs
    // although only limit bytes are kept. Otherwise read_through equals limit and reading stops at
    // the first piece that does not fit.
    BoundedBuffer buffer{{}, limit, through ? std::max(limit, kMemberCheckThrough) : limit, 0};
    // The smaller of the two, so a huge listed size cannot ask for more memory than the limit.
    buffer.bytes.reserve(static_cast<std::size_t>(std::min(size, limit)));
    Status s = extract_loop(
        *listing, *index, [&](std::span<const std::uint8_t> piece) { return buffer.write(piece); },
        [&] { return plain_cancel_check(cancel); }, [&](std::size_t) { return plain_cancel_check(cancel); });
    // Only a partial read with a full buffer may turn the too-large error into a result. Without
    // partial the same error goes to the caller, as do a cancel and damaged data.
    const bool cut_short = !s && s.error().kind == ErrorKind::FileTooLarge && partial && buffer.bytes.size() == limit;
    if (!s && !cut_short) return std::move(s).take_error();
    // The last field is true when the member was read to its end, even if fewer bytes were kept
    // than it holds.
    return MemberBytes{std::move(buffer.bytes), size, !cut_short};
}

// Finds the member by the same steps as archive_read_member(), but has no size limit: an archive
// member is hashed piece by piece as it is decoded, while a disk image member is held in memory
// whole.
Result<std::string> archive_member_sha256(const std::string& container, const std::string& inner,
                                          const CancelFlag& cancel) {
    // The split works on one full path, so container and inner are joined for it.
    if (auto in_image = disk_image_split(path_join(container, inner)); in_image && !in_image->member.empty()) {
        auto bytes = d64_read_member(in_image->image, in_image->member, cancel);
        if (!bytes) return std::move(bytes).take_error();
        return sha256_hex_of_slice(
            std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes->data()), bytes->size()), cancel);
    }
    auto image = archive_locate_member(container, inner);
    if (!image) return std::move(image).take_error();
    if (*image && !(*image)->inner.empty()) return disk_image_unavailable();
    auto listing = archive_list_members(container, cancel);
    if (!listing) return std::move(listing).take_error();
    auto index = find_file_member(*listing, inner);
    if (!index) return archive_member_not_found();
    auto reader = archive_open_member(*listing, *index, [&] { return plain_cancel_check(cancel); });
    if (!reader) return std::move(reader).take_error();
    // The reader fills the hash's own buffer, so no second copy of the data is made; a read error
    // comes back through the hash function.
    return sha256_hex_of_reader(
        [&](std::span<std::byte> buffer) {
            return reader->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        },
        cancel);
}

// True only when a file was written; a folder and a skipped file both give false without an error.
// It updates progress directly, so it belongs on the job's own thread.
Result<bool> archive_extract_member_to_file(ArchiveListing& listing, std::size_t index,
                                            const platform::AnchoredFolder& destination, const std::string& relative,
                                            bool overwrite, JobProgress& progress) {
    const ArchiveMember& member = listing.list().at(index);
    if (member.is_dir) {
        // The check comes before the folder is made, so a member that fails it leaves nothing
        // behind.
        if (Status s = archive_check_member(listing, index); !s) return std::move(s).take_error();
        if (Status s = destination.make_folders(relative); !s) return std::move(s).take_error();
        return false;
    }
    progress.current_item = member.name;
    job_progress_report(progress, false);
    if (!overwrite) {
        auto exists = destination.exists(relative);
        if (!exists) return std::move(exists).take_error();
        if (*exists) {
            ++progress.skipped;
            // A skipped member counts with its full listed size, as if its bytes had been written.
            progress.done += member.size;
            job_progress_report(progress, false);
            return false;
        }
    }
    platform::AnchoredWriteOptions options;
    // The look above only spares needless decoding. The file could appear after it, so the same
    // rule goes along with the write itself.
    options.replace_allowed = overwrite;
    options.modified = unix_time_of(member.modified);
    options.before_commit = [&progress] { return job_check_cancel(progress); };
    Status s = destination.write_file(relative, options, [&](int fd) {
        // Runs inside write_file(), which supplies the descriptor; an error returned from here
        // becomes the result of the whole write.
        return extract_loop(
            listing, index,
            [fd](std::span<const std::uint8_t> piece) {
                return platform::write_all(fd,
                                           std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
            },
            [&progress] {
                // Called before a header is read, so a long walk to the wanted member still shows
                // progress and can be cancelled.
                job_progress_report(progress, false);
                return job_check_cancel(progress);
            },
            [&progress](std::size_t n) {
                // Checked before counting, so the piece at which a cancel is seen is not added to
                // done.
                if (Status c = job_check_cancel(progress); !c) return c;
                progress.done += n;
                job_progress_report(progress, false);
                return Status();
            });
    });
    if (!s) return std::move(s).take_error();
    return true;
}

// The worker-thread counterpart of archive_extract_member_to_file(). The listing is const and
// shared, and the counts are atomic, so several calls may run at once for different members. It
// does not look at is_dir, so the caller must pass file members only. bytes may be null only for a
// ZIP listing.
Result<bool> archive_write_member_file(const ArchiveListing& listing, std::size_t index,
                                       const platform::AnchoredFolder& destination, const std::string& relative,
                                       bool overwrite, const std::vector<std::uint8_t>* bytes,
                                       const std::function<Status()>& check_cancel, MemberWriteCounts& counts) {
    const ArchiveMember& member = listing.list().at(index);
    if (!overwrite) {
        auto exists = destination.exists(relative);
        if (!exists) return std::move(exists).take_error();
        if (*exists) {
            counts.skipped.fetch_add(1, std::memory_order_relaxed);
            // Relaxed order is enough, as these are plain sums that guard no other data.
            counts.done.fetch_add(member.size, std::memory_order_relaxed);
            return false;
        }
    }
    platform::AnchoredWriteOptions options;
    options.replace_allowed = overwrite;
    options.modified = unix_time_of(member.modified);
    // The same check as in the loop, so a worker can also give way to an earlier failure after its
    // data is complete.
    options.before_commit = check_cancel;
    Status s = destination.write_file(relative, options, [&](int fd) -> Status {
        const auto write = [fd](const std::uint8_t* data, std::size_t n) {
            return platform::write_all(fd, std::string_view(reinterpret_cast<const char*>(data), n));
        };
        if (bytes) {
            // Data already in memory goes out in a single write, so this is the only check before
            // it.
            if (Status c = check_cancel(); !c) return c;
            if (Status w = write(bytes->data(), bytes->size()); !w) return w;
            counts.done.fetch_add(bytes->size(), std::memory_order_relaxed);
            return {};
        }
        // Other formats have one reader that moves through the archive in order; a worker cannot
        // use it, so the data must come along.
        if (!listing.zip) return Error(ErrorKind::Other, internal_error_text("a library-read member without its data"));
        // source_index leads from the listing to the ZIP directory, whose numbering need not match
        // index.
        auto stream = zip_open_member(listing.zip_file, listing.zip->entries.at(member.source_index));
        if (!stream) return std::move(stream).take_error();
        // Each call has its own stream and buffer, so workers share no reading state.
        std::vector<std::uint8_t> buffer(kZipMemberPiece);
        for (;;) {
            // At the top of the loop, so it runs before the first read and once more after the
            // last piece, before the end is accepted.
            if (Status c = check_cancel(); !c) return c;
            auto got = stream->read(buffer);
            if (!got) return std::move(got).take_error();
            if (*got == 0) return {};
            if (Status w = write(buffer.data(), *got); !w) return w;
            counts.done.fetch_add(*got, std::memory_order_relaxed);
        }
    });
    if (!s) return std::move(s).take_error();
    return true;
}

Result<std::vector<std::uint8_t>> archive_read_member_data(ArchiveListing& listing, std::size_t index,
                                                           const std::function<Status()>& before_header,
                                                           const std::function<Status(std::size_t)>& after_piece) {
    std::vector<std::uint8_t> data;
    // The listed size is reserved in full and no limit is applied while reading, so callers should
    // pick only members small enough to hold in memory. A wrong listed size costs only memory or
    // regrowth, as the result holds what was really read.
    data.reserve(static_cast<std::size_t>(listing.list().at(index).size));
    Status s = extract_loop(
        listing, index,
        [&](std::span<const std::uint8_t> piece) {
            data.insert(data.end(), piece.begin(), piece.end());
            // A default Status is success, so the loop goes on; stopping is left to the two
            // callbacks.
            return Status();
        },
        before_header, after_piece);
    if (!s) return std::move(s).take_error();
    return data;
}

// Copies one member, or a folder with everything below it, to destination under the destination's
// own name. The first error ends the copy, and files written before it stay where they are.
Status archive_copy_out(const std::string& source, const std::string& destination, bool overwrite,
                        JobProgress& progress) {
    auto split = archive_split_path(source);
    if (!split) return archive_member_not_found();
    // A disk image member has its own extraction and never reaches the listing below.
    if (auto in_image = disk_image_split(source); in_image && !in_image->member.empty()) {
        return d64_extract_member_to_file(in_image->image, in_image->member, destination, overwrite, progress);
    }
    auto image = archive_locate_member(split->container, split->member);
    if (!image) return std::move(image).take_error();
    if (*image && !(*image)->inner.empty()) return disk_image_unavailable();
    auto listing = archive_list_members(split->container, progress.cancel);
    if (!listing) return std::move(listing).take_error();

    // Everything is written below the destination's folder, reached once.
    if (Status s = place_write_check(destination); !s) return s;
    const std::string parent = platform::parent_of(destination);
    const std::string_view name = platform::last_component(destination);
    // The last component becomes the start of every relative path, so it must be a real name: "."
    // or ".." would point at the anchor folder itself or above it.
    if (parent.empty() || name.empty() || name == "." || name == "..") return platform::error_from_errno(EINVAL);
    if (Status s = platform::make_dirs(parent); !s) return s;
    auto anchor = platform::AnchoredFolder::open(parent);
    if (!anchor) return std::move(anchor).take_error();

    bool matched = false;
    const auto& members = listing->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (Status s = job_check_cancel(progress); !s) return s;
        const auto& path = (*listing->paths)[i];
        // A member without a safe path is passed over silently and does not count as a match.
        if (!path) continue;
        // No value means the member lies outside the wanted path; an empty rest means it is the
        // wanted member itself.
        auto rest = archive_path_rest(*path, split->member);
        if (!rest) continue;
        // Set before writing, so a copy in which every file was skipped still succeeds.
        matched = true;
        std::string relative(name);
        // For destination /tmp/out, the wanted member itself becomes "out", and one whose rest
        // turns into a.txt becomes "out/a.txt".
        if (!rest->empty()) relative += "/" + archive_path_as_relative(*rest);
        auto written = archive_extract_member_to_file(*listing, i, *anchor, relative, overwrite, progress);
        if (!written) return std::move(written).take_error();
    }
    // Found out only after the whole listing was walked, so the parent folders of the destination
    // may already have been made.
    if (!matched) return archive_member_not_found();
    return {};
}

}  // namespace varnwick
