/*
 * Turns a location into the listing, metadata or bytes of a disk image's files. d64_read_listing
 * is the centre: it fetches the image through read_image, checks its length, parses it and
 * collects the members. Listing a folder, asking for metadata and reading a member each start with
 * such a call, so nothing parsed is kept between them. What outlasts a call is a small map of
 * notes, from which disk_image_note answers without reading the image again.
 */
#include "infra/disk_images/disk_image_io.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "domain/container_kind.hpp"
#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_texts.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/d64/reader.hpp"
#include "infra/place_write_check.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// One byte more than the largest image of the kind (sectors and their error
// bytes): reading that many means too large.
std::uint64_t read_limit(DiskImageKind kind) {
    // With 256-byte sectors, a sector and its error byte take 257 bytes, so D71 gives 1366 * 257 +
    // 1 = 351,063. A full image of 351,062 bytes stays one below that, and d64_read_listing
    // refuses whatever reaches the limit.
    constexpr std::uint64_t with_errors = kSectorSize + 1;
    switch (kind) {
        case DiskImageKind::D71:
            return 1366 * with_errors + 1;
        case DiskImageKind::D81:
            return 3200 * with_errors + 1;
        default:
            return kMaxD64ImageSize + 1;
    }
}

// Guards the map behind notes(), which takes no lock itself: hold this mutex while the map or an
// iterator into it is in use.
std::mutex notes_mutex;
std::unordered_map<std::string, DiskImageNote>& notes() {
    static std::unordered_map<std::string, DiskImageNote> map;
    return map;
}

void remember_note(const std::string& location, const D64Listing& listing) {
    std::lock_guard lock(notes_mutex);
    auto& map = notes();
    // A handful of images are open in the tabs at a time; a long session
    // must not keep every image it ever saw.
    if (map.size() > 64) map.clear();
    // The size test precedes this insert, so the map can reach 65 notes; the next listing empties
    // it and leaves one. A dropped note returns when its image is listed again.
    map[location] = DiskImageNote{listing.disk_name, listing.free_blocks};
}

Error interrupted() { return Error(ErrorKind::Interrupted, std::string()); }

}  // namespace

// Asks for the metadata first, so a missing file or a folder gets its own error before a reader is
// opened. Comparing the length read with the limit and the reported size is left to the caller.
Result<DiskImageBytes> d64_read_remote_file(const std::string& location, std::uint64_t limit, const CancelFlag& cancel) {
    auto handle = remote_open(location);
    if (!handle) return std::move(handle).take_error();
    auto meta = remote_client_for(handle->kind).metadata(*handle);
    if (!meta) return std::move(meta).take_error();
    if (!*meta) return platform::error_from_errno(ENOENT);
    if ((*meta)->is_dir) return platform::error_from_errno(EISDIR);
    auto reader = remote_open_reader(*handle);
    if (!reader) return std::move(reader).take_error();
    DiskImageBytes out;
    out.reported = (*meta)->size;
    constexpr std::size_t kPiece = 64 * 1024;
    // With a limit of 206,115 and full reads, three pieces of 65,536 bytes leave 9,507 for the
    // fourth. Cancelling takes effect between pieces.
    while (out.bytes.size() < limit) {
        if (cancel.is_cancelled()) return interrupted();
        const std::size_t at = out.bytes.size();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(kPiece, limit - at));
        out.bytes.resize(at + want);
        auto got = (*reader)->read(reinterpret_cast<char*>(out.bytes.data() + at), want);
        if (!got) return std::move(got).take_error();
        // A short read is not the end: the buffer shrinks to what came and the next piece
        // continues there. Zero bytes end the stream.
        out.bytes.resize(at + *got);
        if (*got == 0) break;
    }
    return out;
}

namespace {

// Servers and shares go through the byte stream, other locations through the archive layer. Once
// an unknown size is set to the number of bytes read, the length comparison in d64_read_listing
// cannot fail, but its limit still applies.
Result<DiskImageBytes> read_image(const std::string& location, std::uint64_t limit, const CancelFlag& cancel) {
    if (parse_remote_url(location) || is_smb_share_path(location)) {
        auto read = d64_read_remote_file(location, limit, cancel);
        // A server that reports no size gives the bytes as they come.
        if (read && read->reported == 0) read->reported = read->bytes.size();
        return read;
    }
    auto read = archive_read_member(location, limit, true, cancel);
    if (!read) return std::move(read).take_error();
    return DiskImageBytes{std::move(read->bytes), read->full_size};
}

}  // namespace

// The container is either the image itself or an archive holding the image, whose member path is
// then split again into image and inner name. A failed look into the archive gives nothing, not an
// error.
std::optional<DiskImageSplit> disk_image_split(const std::string& location) {
    auto split = archive_split_path(location);
    if (!split) return std::nullopt;
    // An image on an FTP server, read through its byte stream.
    if (split->remote_image) return DiskImageSplit{split->container, split->member};
    const ContainerKindInfo* info = container_info_of_path(split->container);
    if (info && info->disk_image) return DiskImageSplit{split->container, split->member};
    // A D64 stored inside a ZIP.
    auto inside = archive_locate_member(split->container, split->member);
    if (!inside || !*inside) return std::nullopt;
    return DiskImageSplit{(*inside)->image, (*inside)->inner};
}

Result<D64Listing> d64_read_listing(const std::string& location, const CancelFlag& cancel) {
    if (cancel.is_cancelled()) return interrupted();
    DiskImageKind kind = disk_image_kind(location);
    // A name that tells no kind is read and parsed as a D64.
    if (kind == DiskImageKind::Other) kind = DiskImageKind::D64;
    const std::uint64_t limit = read_limit(kind);
    auto read = read_image(location, limit, cancel);
    if (!read) return std::move(read).take_error();
    if (cancel.is_cancelled()) return interrupted();
    // Must come before the length comparison below: a file above the limit is read only in part
    // and would otherwise be reported as cut short instead of too large.
    if (read->bytes.size() >= limit || read->reported >= limit) {
        return Error(ErrorKind::FileTooLarge, std::string());
    }
    if (read->bytes.size() != read->reported) return Error(ErrorKind::UnexpectedEof, std::string());
    auto view = disk_parse_files(kind, read->bytes);
    if (!view) return std::move(view).take_error();
    auto members = d64_members(view->entries, &cancel);
    if (!members) return std::move(members).take_error();
    D64Listing listing;
    // Moved only after the parse has used the bytes; d64_read_member extracts from this same copy,
    // so directory and data come from one read.
    listing.image = std::move(read->bytes);
    listing.kind = kind;
    listing.disk_name = std::move(view->disk_name);
    listing.free_blocks = view->free_blocks;
    listing.members = std::move(*members);
    // Reached only when the whole listing succeeded, so a failed read leaves the earlier note in
    // place.
    remember_note(location, listing);
    return listing;
}

Result<std::vector<FileEntry>> d64_list_folder(const std::string& location, const std::string& folder_path,
                                               const CancelFlag& cancel) {
    auto listing = d64_read_listing(location, cancel);
    if (!listing) return std::move(listing).take_error();
    std::vector<FileEntry> out;
    out.reserve(listing->members.size());
    for (const D64Member& m : listing->members) out.push_back(d64_member_entry(m, folder_path));
    return out;
}

Result<EntryInfo> d64_member_metadata(const std::string& location, const std::string& member) {
    // A fresh flag that nobody else holds: this read cannot be cancelled.
    auto listing = d64_read_listing(location, CancelFlag());
    if (!listing) return std::move(listing).take_error();
    auto found = d64_find_member(listing->members, member);
    if (!found) return std::move(found).take_error();
    return d64_member_entry_info(**found);
}

Result<std::vector<std::uint8_t>> d64_read_member(const std::string& location, const std::string& member,
                                                  const CancelFlag& cancel) {
    auto listing = d64_read_listing(location, cancel);
    if (!listing) return std::move(listing).take_error();
    if (cancel.is_cancelled()) return interrupted();
    auto found = d64_find_member(listing->members, member);
    if (!found) return std::move(found).take_error();
    return disk_extract_file(listing->kind, listing->image, (*found)->entry.slot);
}

// The member is read in full before the target is looked at, so an unreadable image leaves an
// existing target as it was.
Status d64_extract_member_to_file(const std::string& location, const std::string& member, const std::string& target,
                                  bool overwrite, JobProgress& progress) {
    if (Status s = job_check_cancel(progress); !s) return s;
    progress.current_item = member;
    auto bytes = d64_read_member(location, member, progress.cancel);
    if (!bytes) return std::move(bytes).take_error();
    if (Status s = place_write_check(target); !s) return s;
    const auto skip = [&progress] {
        ++progress.skipped;
        job_progress_report(progress, false);
        return Status();
    };
    if (!overwrite) {
        // Follow::No makes a link count as existing, even one that leads nowhere. Only NotFound
        // lets the copy go on; after another error it is unknown whether something is there.
        auto meta = platform::stat_path(target, platform::Follow::No);
        if (meta) return skip();
        if (meta.error().kind != ErrorKind::NotFound) return std::move(meta).take_error();
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    Status s = platform::safe_write_bytes(target, platform::SafeWriteOptions::d64_member(overwrite), data);
    if (!s) {
        // The target may have appeared since the look above; that is the same skip, not a failure.
        if (!overwrite && s.error().kind == ErrorKind::AlreadyExists) return skip();
        return s;
    }
    progress.done += bytes->size();
    job_progress_report(progress, false);
    return {};
}

Error server_disk_image_read_only(const std::string& location) {
    if (location.empty() || is_disk_image_on_ftp(location)) {
        return Error(ErrorKind::PermissionDenied, msg("This FTP disk image is read-only."));
    }
    return Error(ErrorKind::PermissionDenied, msg("This disk image on the server is read-only."));
}

bool d64_is_local_image_file(const std::string& path) {
    const std::string_view name = platform::last_component(path);
    if (name.empty() || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    // In "game.d64" the last dot is at 4, and 8 - 4 leaves the four characters of ".d64". A bare
    // ".d64" has its dot at 0 and is refused.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
    if (disk_image_kind(name) != DiskImageKind::D64) return false;
    if (place_classes(path).where != PlaceClass::LocalFolder) return false;
    auto meta = platform::stat_path(path, platform::Follow::No);
    return meta && !meta->is_dir() && !meta->is_link();
}

std::optional<DiskImageNote> disk_image_note(const std::string& image_path) {
    std::string key = image_path;
    // An image on an FTP server was read under its plain FTP address.
    if (auto remote = parse_ftp_disk_image_location(image_path); remote && remote->inner.empty()) {
        key = remote->image_url;
    }
    std::lock_guard lock(notes_mutex);
    auto it = notes().find(key);
    if (it == notes().end()) return std::nullopt;
    return it->second;
}

}  // namespace varnwick
