/*
 * Lists an archive and opens its members, sharing the lists between callers. The extension picks
 * the system library or the ZIP reader, the file's metadata forms a key, and a cache for the whole
 * process is asked before the archive is read. The listing returned points to the cached,
 * unchanging vectors but has a data source of its own. Reads start from an index into the member
 * list, and the member's source_index leads back to its place in the source. A mutex guards the
 * cache only; a listing has no lock.
 */
#include "infra/archive/archive_listing.hpp"

#include <list>
#include <mutex>

#include "infra/archive/archive_path.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

// All five fields must agree for a hit. A file replaced by another one of the same name, size and
// time still differs in its inode or device.
struct CacheKey {
    std::string path;
    std::uint64_t size = 0;
    platform::TimeSpec modified;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const CacheKey&) const = default;
};

CacheKey key_of(const std::string& path, const platform::FileMetadata& m) {
    return CacheKey{path, m.size, m.modified, m.dev, m.ino};
}

// Copies share the vectors, so a listing in use stays valid after its cache entry is dropped. The
// members and paths run in parallel by index.
struct Cached {
    std::shared_ptr<const std::vector<ArchiveMember>> members;
    std::shared_ptr<const std::vector<std::optional<std::string>>> paths;
    std::uint64_t skipped = 0;
    std::uint64_t links = 0;
    std::shared_ptr<const std::vector<std::string>> link_names;
    std::shared_ptr<const ZipDirectory> zip;  // without its file
};

// A symbolic link stored by a Unix archiver.
bool zip_link(const ZipEntry& e) {
    constexpr std::uint16_t kUnixHost = 3;
    // The high byte of made_by names the host system, and for Unix the upper 16 bits of the
    // attributes hold the file mode. Mode 0120777 masked with 0170000 leaves 0120000, a symbolic
    // link. For other hosts those bits need not be a mode.
    return (e.made_by >> 8) == kUnixHost && ((e.external_attributes >> 16) & 0170000) == 0120000;
}

// A few archives at a time: the ones being browsed and the one being copied from.
constexpr std::size_t kCachedArchives = 6;

// The front of the list is the archive used last. The list is short, so it is searched from end to
// end.
class ListingCache {
public:
    // Returns a copy, since another thread may drop the entry once the lock is released.
    std::optional<Cached> find(const CacheKey& key) {
        std::lock_guard lock(mutex_);
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->first == key) {
                // Relinks the entry to the front without copying it, so front() is the one just
                // found.
                items_.splice(items_.begin(), items_, it);
                return items_.front().second;
            }
        }
        return std::nullopt;
    }
    void put(CacheKey key, Cached value) {
        std::lock_guard lock(mutex_);
        // Compares the path alone, which drops the listing of an earlier state of the file and
        // keeps one entry per path.
        std::erase_if(items_, [&](const auto& item) { return item.first.path == key.path; });
        items_.emplace_front(std::move(key), std::move(value));
        // One entry was added, so removing one is enough: the seventh archive pushes out the one
        // unused for longest.
        if (items_.size() > kCachedArchives) items_.pop_back();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    std::mutex mutex_;
    std::list<std::pair<CacheKey, Cached>> items_;
};

// The members must be set first. An unsafe name still gets an empty slot, or the later indexes
// would shift.
void add_paths(Cached& c) {
    auto paths = std::make_shared<std::vector<std::optional<std::string>>>();
    paths->reserve(c.members->size());
    for (const ArchiveMember& m : *c.members) paths->push_back(archive_normalize_member_name(m.name));
    c.paths = std::move(paths);
}

ListingCache& cache() {
    // Built on first use; the language makes this safe when several threads arrive at once.
    static ListingCache c;
    return c;
}

Result<Cached> list_zip(std::shared_ptr<const platform::RandomReadFile> file, const CancelFlag& cancel) {
    auto dir = zip_read_directory(std::move(file), &cancel);
    if (!dir) return std::move(dir).take_error();
    // A cached directory that kept its file would hold it open for as long as it is cached. The
    // caller attaches its own file to the listing.
    dir->file.reset();
    auto members = std::make_shared<std::vector<ArchiveMember>>();
    members->reserve(dir->entries.size());
    Cached out;
    auto link_names = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
        const ZipEntry& e = dir->entries[i];
        if (e.special) {
            ++out.skipped;
            if (zip_link(e)) {
                ++out.links;
                // Links are all counted, but only the first kNamedLinks are named.
                if (link_names->size() < kNamedLinks) link_names->push_back(e.name);
            }
            continue;
        }
        // The last field is the position in the directory, not in this list: if entry 0 is a link,
        // member 0 has source index 1.
        members->push_back(
            ArchiveMember{e.name, e.uncompressed_size, zip_dos_datetime(e.dos_time, e.dos_date), e.is_dir, i});
    }
    out.members = std::move(members);
    out.link_names = std::move(link_names);
    // Moved only now, because the loop reads the entries in place.
    out.zip = std::make_shared<const ZipDirectory>(std::move(*dir));
    add_paths(out);
    return out;
}

Result<Cached> list_system(const std::string& path, const CancelFlag& cancel) {
    auto reader = SystemArchiveReader::open(path);
    if (!reader) return std::move(reader).take_error();
    auto members = std::make_shared<std::vector<ArchiveMember>>();
    Cached out;
    for (;;) {
        // A cancelled listing returns an error, and the members gathered so far are discarded.
        if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
        auto next = reader->next_member(out.skipped);
        if (!next) return std::move(next).take_error();
        if (!*next) break;
        members->push_back(std::move(**next));
    }
    // The reader counts links as it passes them, so the totals are taken after the last header.
    out.links = reader->links_passed();
    out.link_names = std::make_shared<const std::vector<std::string>>(reader->link_names());
    out.members = std::move(members);
    add_paths(out);
    return out;
}

// The cached listing for the key, or a fresh one that is then remembered
// (a failed or cancelled listing is not).
template <class List>
Result<Cached> cached_or(const CacheKey& key, const List& list) {
    if (auto cached = cache().find(key)) return std::move(*cached);
    // The cache is not locked while an archive is read. Two threads may list the same file at
    // once, and the later put replaces the earlier.
    auto fresh = list();
    if (fresh) cache().put(key, *fresh);
    return fresh;
}

// Fills in what both kinds of archive share; the caller adds the data source.
ArchiveListing listing_of(const std::string& path, const Cached& cached) {
    ArchiveListing listing;
    listing.path = path;
    listing.members = cached.members;
    listing.paths = cached.paths;
    listing.skipped = cached.skipped;
    listing.links = cached.links;
    listing.link_names = cached.link_names;
    return listing;
}

}  // namespace

Result<ArchiveListing> archive_list_members(const std::string& path, const CancelFlag& cancel) {
    if (archive_has_system_format_ext(path)) {
        auto meta = platform::stat_path(path, platform::Follow::Yes);
        if (!meta) return std::move(meta).take_error();
        // The metadata was taken before reading. If the file's metadata changes meanwhile, the
        // listing is stored under the old key and is not found next time.
        auto cached = cached_or(key_of(path, *meta), [&] { return list_system(path, cancel); });
        if (!cached) return std::move(cached).take_error();
        ArchiveListing listing = listing_of(path, *cached);
        // Each listing gets its own cursor, also on a cache hit, so the reading position is not
        // shared through the cache.
        listing.system.emplace(path);
        return listing;
    }
    // ZIP: the key comes from the open file itself, so the directory always
    // belongs to the file the data is read from.
    auto opened = platform::RandomReadFile::open(path);
    if (!opened) return std::move(opened).take_error();
    auto file = std::make_shared<const platform::RandomReadFile>(std::move(*opened));
    auto cached = cached_or(key_of(path, file->metadata()), [&] { return list_zip(file, cancel); });
    if (!cached) return std::move(cached).take_error();
    ArchiveListing listing = listing_of(path, *cached);
    listing.zip = cached->zip;
    listing.zip_file = std::move(file);
    return listing;
}

// archive_open_member sets exactly one of the two sources before it hands out a reader.
Result<std::size_t> MemberReader::read(std::span<std::uint8_t> out) {
    if (zip_) return zip_->read(out);
    return system_->read(out);
}

Result<MemberReader> archive_open_member(ArchiveListing& listing, std::size_t index,
                                         const std::function<Status()>& check_cancel) {
    // An index out of range throws here instead of returning an error.
    const ArchiveMember& member = listing.list().at(index);
    MemberReader reader;
    if (listing.zip) {
        auto stream = zip_open_member(listing.zip_file, listing.zip->entries.at(member.source_index));
        if (!stream) return std::move(stream).take_error();
        reader.zip_.emplace(std::move(*stream));
        return reader;
    }
    if (Status s = listing.system->seek(member.source_index, member, check_cancel); !s) {
        return std::move(s).take_error();
    }
    // The reader points into the listing, which must stay alive and in place while it is used.
    // Readers of one such listing share its cursor, so finish with one member before opening the
    // next.
    reader.system_ = &*listing.system;
    return reader;
}

Status archive_check_entries(const ArchiveListing& listing, const CancelFlag& cancel) {
    if (!listing.zip) return {};
    // Walks the directory rather than the member list, so entries left out of the list are checked
    // too.
    for (const ZipEntry& e : listing.zip->entries) {
        if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
        auto checked = zip_check_local_header(*listing.zip_file, e);
        if (!checked) return std::move(checked).take_error();
    }
    return {};
}

Status archive_check_member(const ArchiveListing& listing, std::size_t index) {
    if (!listing.zip) return {};
    const ArchiveMember& member = listing.list().at(index);
    auto checked = zip_check_local_header(*listing.zip_file, listing.zip->entries.at(member.source_index));
    if (!checked) return std::move(checked).take_error();
    return {};
}

Status archive_finish_reading(ArchiveListing& listing, const std::function<Status()>& check_cancel) {
    if (!listing.system) return {};
    return listing.system->finish(check_cancel);
}

bool archive_stream_damaged(const ArchiveListing& listing) {
    return listing.system && listing.system->stream_failed();
}

// Listings already handed out keep their vectors and stay usable.
void archive_listing_cache_clear() { cache().clear(); }

}  // namespace varnwick
