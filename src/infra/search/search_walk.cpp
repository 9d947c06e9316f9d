#include "infra/search/search_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "domain/remote.hpp"
#include "domain/search_filters.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/container_split.hpp"
#include "infra/xfer/xfer_endpoint.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/mounts.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kChunk = 1u << 20;
constexpr std::size_t kOverlap = 4096;
constexpr auto kReportEvery = std::chrono::milliseconds(60);

// Kernel and pseudo file systems: their files are not user data, some never
// end (/proc/kcore) and reading others has side effects.
bool is_pseudo_fs_type(std::string_view type) {
    static const std::set<std::string_view> kTypes = {
        "proc",   "sysfs",    "cgroup",  "cgroup2",   "devtmpfs",    "devpts", "debugfs", "tracefs", "securityfs",
        "bpf",    "pstore",   "configfs", "fusectl", "mqueue",      "hugetlbfs", "binfmt_misc", "efivarfs", "autofs"};
    return kTypes.contains(type);
}

bool is_pseudo_fs_magic(long type) {
    switch (type) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
}

std::vector<platform::MountInfo> read_mounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return platform::parse_mountinfo(text.str());
}

bool is_local_path(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool ends_with_zip(std::string_view name) {
    return name.size() >= 4 && ascii_equal_ignore_case(name.substr(name.size() - 4), ".zip");
}

struct WalkEntry {
    std::string name;  // shown text, for the filters
    std::string path;  // raw bytes, how the item is reached
    std::string leaf;  // raw name inside its local folder, for look-ups relative to it
    std::uint64_t size = 0;
    OptFileTime modified;
    bool is_dir = false;
    bool via_link = false;
    bool hidden = false;
    bool enter = true;  // false for a mount that is walked elsewhere or holds no user files
    // Size and date are read only once a file passed the name filters: most
    // files of a name search never need them.
    bool meta_known = true;
};

// A folder's items and, for a local folder, its open descriptor: files are
// looked up and opened relative to it.
struct Listing {
    std::vector<WalkEntry> items;
    std::optional<platform::DirReader> dir;
    // A folder inside an archive or disk image on this machine.
    bool in_container = false;
    int fd() const { return dir ? dir->fd() : -1; }
};

FileTime file_time_of(const platform::TimeSpec& t) { return file_time_from_unix(t.sec, t.nsec); }

// Reads a whole stream (a remote file) in 1 MiB steps, or a local
// descriptor, through one interface.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual Result<std::size_t> read(char* out, std::size_t length) = 0;
};

class FdSource final : public ChunkSource {
public:
    explicit FdSource(platform::Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* out, std::size_t length) override {
        return platform::read_some(fd_.get(), {reinterpret_cast<std::uint8_t*>(out), length});
    }

private:
    platform::Fd fd_;
};

class RemoteSource final : public ChunkSource {
public:
    explicit RemoteSource(RemoteReaderPtr reader) : reader_(std::move(reader)) {}
    Result<std::size_t> read(char* out, std::size_t length) override { return reader_->read(out, length); }

private:
    RemoteReaderPtr reader_;
};

// A member of an archive searched as a root (ZIP, 7z, RAR, tar.gz). The
// listing is kept: a library-read archive's reader lives in it.
class ArchiveMemberSource final : public ChunkSource {
public:
    ArchiveMemberSource(std::unique_ptr<ArchiveListing> listing, MemberReader reader)
        : listing_(std::move(listing)), reader_(std::move(reader)) {}
    Result<std::size_t> read(char* out, std::size_t length) override {
        return reader_.read({reinterpret_cast<std::uint8_t*>(out), length});
    }

private:
    std::unique_ptr<ArchiveListing> listing_;
    MemberReader reader_;
};

struct OpenedSource {
    std::unique_ptr<ChunkSource> source;
    // The size the open file had: reading stops there instead of asking once
    // more for an end every small file would otherwise cost. 0: read to the end
    // (unknown, or a file that reports no size).
    std::uint64_t known_size = 0;
    bool not_regular = false;
    // An archive member proves its data only at its end (CRC-32, stated
    // size): a match is reported once the rest has been read and checked, so
    // a damaged member counts as unreadable instead of a hit.
    bool verify_to_end = false;
};

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Only regular files are read: the type is checked on the open descriptor,
// never by name, and the open itself cannot block on a FIFO. `st` receives
// what the descriptor says of the file.
OpenedSource adopt_regular(platform::Fd fd, struct stat& st) {
    OpenedSource out;
    if (::fstat(fd.get(), &st) != 0) return out;
    if (!S_ISREG(st.st_mode)) {
        out.not_regular = true;
        return out;
    }
    out.source = std::make_unique<FdSource>(std::move(fd));
    out.known_size = static_cast<std::uint64_t>(st.st_size);
    return out;
}

// A file member of an archive on this machine, by its path through the
// archive; nothing when the path leads elsewhere (a disk image).
std::optional<OpenedSource> open_archive_member(const std::string& path, const CancelFlag& cancel) {
    if (archive_path_in_d64_member(path)) return std::nullopt;
    const ClassifiedPlace place = place_on_disk(path);
    if (!place.inside_container() || place.member.empty() || place.container_kind == nullptr ||
        place.container_kind->disk_image)
        return std::nullopt;
    OpenedSource out;
    auto listing = archive_list_members(place.container, cancel);
    if (!listing) return out;
    auto owned = std::make_unique<ArchiveListing>(std::move(*listing));
    const auto& members = owned->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& inner = (*owned->paths)[i];
        if (members[i].is_dir || !inner || *inner != place.member) continue;
        auto reader = archive_open_member(*owned, i, [&cancel]() -> Status {
            if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
            return {};
        });
        if (!reader) return out;
        out.source = std::make_unique<ArchiveMemberSource>(std::move(owned), std::move(*reader));
        out.verify_to_end = true;
        return out;
    }
    return out;
}

OpenedSource open_source(const std::string& path, const CancelFlag& cancel) {
    OpenedSource out;
    if (is_local_path(path)) {
        platform::Fd fd(::open(path.c_str(), kReadFlags));
        if (fd.valid()) {
            struct stat st {};
            return adopt_regular(std::move(fd), st);
        }
        if (errno != ENOTDIR) return out;
        if (auto member = open_archive_member(path, cancel)) return std::move(*member);
        // A member of a disk image: through the transfer layer.
    }
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return out;
    auto reader = xfer_open_reader(*endpoint);
    if (reader) out.source = std::make_unique<RemoteSource>(std::move(*reader));
    return out;
}

// Fills `out` with up to `want` bytes, reading until the file ends.
Result<std::size_t> read_full(ChunkSource& source, char* out, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        auto n = source.read(out + got, want - got);
        if (!n) return n.error();
        if (*n == 0) break;
        got += *n;
    }
    return got;
}

ContentOutcome search_opened_contents(OpenedSource opened, const ContentMatcher& matcher, const CancelFlag& cancel,
                                      ContentBuffer& buffer) {
    using K = ContentOutcome::Kind;
    if (opened.not_regular) return {K::NotRegular, {}};
    if (!opened.source) return {K::ReadError, {}};
    char* bytes = buffer.data();
    std::size_t filled = 0;
    std::uint64_t total = 0;
    for (;;) {
        if (cancel.is_cancelled()) return {K::Cancelled, {}};
        if (filled > kOverlap) {
            std::memmove(bytes, bytes + filled - kOverlap, kOverlap);
            filled = kOverlap;
        }
        std::size_t want = kChunk;
        if (opened.known_size > total) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, opened.known_size - total));
        auto n = read_full(*opened.source, bytes + filled, want);
        if (!n) return {K::ReadError, {}};
        if (*n == 0) return {K::NoMatch, {}};
        filled += *n;
        total += *n;
        const std::string_view view(bytes, filled);
        if (auto m = matcher.find(view)) {
            ContentOutcome match{K::Match, search_snippet(view, m->begin, m->end)};
            if (!opened.verify_to_end) return match;
            for (;;) {
                if (cancel.is_cancelled()) return {K::Cancelled, {}};
                auto rest = read_full(*opened.source, bytes, kChunk);
                if (!rest) return {K::ReadError, {}};
                if (*rest == 0) return match;
            }
        }
        if (opened.known_size != 0 && total >= opened.known_size) return {K::NoMatch, {}};
    }
}

class Walker {
public:
    Walker(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
           const RepaintNotifier& repaint)
        : in_(std::move(input)), events_(std::move(events)), cancel_(cancel), repaint_(repaint),
          last_report_(std::chrono::steady_clock::now()) {
        for (const auto& m : read_mounts()) mount_types_[m.mount_point] = m.fs_type;
        for (const auto& root : in_.request.roots) {
            if (!is_local_path(root)) continue;
            if (auto id = platform::file_identity(root)) root_ids_.push_back(*id);
        }
    }

    void run() {
        for (const auto& root : in_.request.roots) {
            if (cancel_.is_cancelled()) break;
            walk_root(root);
        }
        report(true);
        events_.send(SearchDone{unreadable_});
        repaint_();
    }

private:
    const SearchRequest& req() const { return in_.request; }
    bool cancelled() const { return cancel_.is_cancelled(); }
    void count_unreadable() {
        if (!cancelled()) ++unreadable_;
    }

    void report(bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_report_ <= kReportEvery) return;
        if (!pending_.empty()) events_.send(search_found(std::exchange(pending_, {})));
        events_.send(SearchProgress{current_folder_, files_checked_, folders_scanned_});
        repaint_();
        last_report_ = now;
    }

    void walk_root(const std::string& root) {
        std::vector<std::pair<std::string, std::uint64_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto [folder, depth] = std::move(stack.back());
            stack.pop_back();
            if (cancelled()) return;
            ++folders_scanned_;
            current_folder_ = to_valid_utf8(folder);
            report(false);
            auto listing = list(folder);
            if (!listing) {
                count_unreadable();
                continue;
            }
            std::vector<std::string> keep;
            for (auto& item : listing->items) {
                if (cancelled()) break;
                if (item.hidden && !req().include_hidden) continue;
                if (item.is_dir) {
                    if (search_name_matches(in_.masks.exclude_folders.get(), item.name)) continue;
                    if (req().scope != SearchScope::Files && !in_.contents &&
                        (!in_.masks.include || search_name_matches(in_.masks.include.get(), item.name)) &&
                        req().size_cmp == SizeComparison::None && search_date_passes(req(), item.modified)) {
                        pending_.push_back(SearchHit{item.path, std::nullopt, std::nullopt, 0, item.modified, true});
                    }
                    const bool too_deep = req().max_depth && depth >= *req().max_depth;
                    if (!item.via_link && item.enter && !too_deep) keep.push_back(std::move(item.path));
                } else {
                    visit_file(item, listing->fd(), listing->in_container);
                }
                report(false);
            }
            for (auto it = keep.rbegin(); it != keep.rend(); ++it) stack.emplace_back(std::move(*it), depth + 1);
        }
    }

    bool has_metadata_filter() const {
        return req().size_cmp != SizeComparison::None || req().modified_from || req().modified_to;
    }

    // The size and date of an item listed by type alone; false when it is
    // gone (it is then left out, as an item the listing could not look up).
    bool read_metadata(int dir_fd, WalkEntry& item) {
        auto meta = platform::stat_at(dir_fd, item.leaf.c_str(), platform::Follow::No);
        if (!meta) return false;
        item.meta_known = true;
        item.is_dir = meta->is_dir();
        item.size = item.is_dir ? 0 : meta->size;
        item.modified = file_time_of(meta->modified);
        return true;
    }

    void visit_file(WalkEntry& item, int dir_fd, bool in_container) {
        ++files_checked_;
        // Members are searched by name only, so not at all with a contents
        // condition; archives inside archives are not opened.
        const bool zip = req().search_zip && !in_.contents && !in_container && ends_with_zip(item.name);
        if (req().scope != SearchScope::Folders &&
            (!in_.masks.include || search_name_matches(in_.masks.include.get(), item.name)) &&
            !search_name_matches(in_.masks.exclude_files.get(), item.name)) {
            // A contents search without size or date filters takes both from
            // the descriptor it reads through: one look-up fewer per file.
            if (in_.contents && !item.meta_known && !has_metadata_filter()) {
                search_unlooked_file(item, dir_fd);
            } else if (!item.meta_known && !read_metadata(dir_fd, item)) {
                return;  // gone meanwhile: left out, its members too
            } else if (search_size_passes(req(), item.size) && search_date_passes(req(), item.modified)) {
                SearchHit hit{item.path, std::nullopt, std::nullopt, item.size, item.modified, false};
                if (!in_.contents) {
                    pending_.push_back(std::move(hit));
                } else {
                    const ContentOutcome outcome = search_file_contents(item.path, *in_.contents, cancel_, buffer_);
                    add_content_outcome(outcome, std::move(hit));
                }
            }
        }
        if (zip) search_archive(item);
    }

    void search_unlooked_file(const WalkEntry& item, int dir_fd) {
        platform::Fd fd(::openat(dir_fd, item.leaf.c_str(), kReadFlags));
        if (!fd.valid()) {
            if (errno != ENOENT) count_unreadable();  // a file removed meanwhile is simply not there
            return;
        }
        struct stat st {};
        OpenedSource opened = adopt_regular(std::move(fd), st);
        const ContentOutcome outcome = search_opened_contents(std::move(opened), *in_.contents, cancel_, buffer_);
        const OptFileTime modified = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
        add_content_outcome(outcome, SearchHit{item.path, std::nullopt, std::nullopt,
                                               static_cast<std::uint64_t>(st.st_size), modified, false});
    }

    void add_content_outcome(const ContentOutcome& outcome, SearchHit hit) {
        using K = ContentOutcome::Kind;
        if (outcome.kind == K::ReadError) {
            count_unreadable();
        } else if (outcome.kind == K::Match && !in_.contents->not_contain) {
            hit.snippet = outcome.snippet;
            pending_.push_back(std::move(hit));
        } else if (outcome.kind == K::NoMatch && in_.contents->not_contain) {
            pending_.push_back(std::move(hit));
        }
    }

    std::optional<Listing> list(const std::string& folder) {
        std::optional<Listing> listing;
        std::optional<std::vector<WalkEntry>> out;
        if (is_local_path(folder)) {
            auto reader = platform::DirReader::open(folder);
            if (reader) {
                listing.emplace();
                listing->dir.emplace(std::move(*reader));
                out = local_entries(folder, *listing->dir);
                if (!out) return std::nullopt;
            } else if (reader.error().kind != ErrorKind::NotADirectory || !in_.services.provider) {
                return std::nullopt;
            }
        }
        if (!out) {
            if (!in_.services.provider) return std::nullopt;
            auto listed = in_.services.provider->list_folder(folder, cancel_, false);
            if (!listed) return std::nullopt;
            out.emplace();
            for (auto& e : *listed) {
                if (e.is_parent) continue;
                // A link on a server is reported but not entered, as a local
                // one is: a link to a parent folder would never end the walk.
                out->push_back(WalkEntry{e.name, e.os_name, {}, e.size, e.modified, e.is_dir, e.is_link, e.hidden, true, true});
            }
        }
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(out->size());
        for (std::size_t i = 0; i < out->size(); ++i) keys.emplace_back(full_lower((*out)[i].name), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<WalkEntry> sorted;
        sorted.reserve(out->size());
        for (const auto& k : keys) sorted.push_back(std::move((*out)[k.second]));
        if (!listing) {
            listing.emplace();
            listing->in_container = is_local_path(folder);
        }
        listing->items = std::move(sorted);
        return listing;
    }

    // Lists by the type the folder gives each entry. Folders, links and
    // entries of unknown type are looked up at once (a folder may be a
    // mount, a link is followed, an unknown one may be either); any other
    // file waits until it passes the name filters. Nothing when cancelled.
    std::optional<std::vector<WalkEntry>> local_entries(const std::string& folder, platform::DirReader& dir) {
        std::vector<WalkEntry> out;
        platform::DirReader::Item d;
        for (std::size_t seen = 0;; ++seen) {
            if (seen % 256 == 0 && cancelled()) return std::nullopt;
            auto more = dir.next(d);
            if (!more || !*more) break;  // a broken-off enumeration keeps what was read
            WalkEntry e;
            e.leaf.assign(d.name);
            e.name = to_valid_utf8(d.name);
            e.hidden = d.name.front() == '.';
            e.path = platform::join_path(folder, d.name);
            if (platform::dir_type_is_other_than_folder(d.type) && d.type != DT_LNK) {
                e.meta_known = false;
                out.push_back(std::move(e));
                continue;
            }
            auto own = platform::stat_at(dir.fd(), e.leaf.c_str(), platform::Follow::No);
            if (!own) continue;  // gone, or not to be looked up: left out
            const platform::FileMetadata* meta = &*own;
            std::optional<platform::FileMetadata> target;
            if (own->is_link()) {
                auto followed = platform::stat_at(dir.fd(), e.leaf.c_str(), platform::Follow::Yes);
                if (!followed) continue;  // a broken link is left out
                target = *followed;
                meta = &*target;
                e.via_link = true;
            }
            e.is_dir = meta->is_dir();
            e.size = e.is_dir ? 0 : meta->size;
            e.modified = file_time_of(meta->modified);
            if (e.is_dir && !e.via_link && meta->is_mount_root()) e.enter = enter_mount(e.path);
            out.push_back(std::move(e));
        }
        return out;
    }

    // A mount below a root is walked unless it holds a pseudo file system or
    // is itself one of the roots (This PC lists "/" and /home side by side).
    bool enter_mount(const std::string& path) const {
        if (auto type = mount_types_.find(path); type != mount_types_.end() && is_pseudo_fs_type(type->second)) {
            return false;
        }
        struct statfs fs {};
        if (::statfs(path.c_str(), &fs) == 0 && is_pseudo_fs_magic(static_cast<long>(fs.f_type))) return false;
        if (auto id = platform::file_identity(path, platform::Follow::No)) {
            if (std::find(root_ids_.begin(), root_ids_.end(), *id) != root_ids_.end()) return false;
        }
        return true;
    }

    std::optional<std::shared_ptr<const platform::RandomReadFile>> open_archive(const std::string& path) {
        if (is_local_path(path)) {
            auto file = platform::RandomReadFile::open(path);
            if (!file) return std::nullopt;
            return std::make_shared<const platform::RandomReadFile>(std::move(*file));
        }
        // A server's archive is copied into a nameless temporary file first:
        // its directory lies at its end. The status names it meanwhile.
        current_folder_ = to_valid_utf8(path);
        report(true);
        auto opened = open_source(path, cancel_);
        if (!opened.source) return std::nullopt;
        auto temp = platform::anonymous_temp_file();
        if (!temp) return std::nullopt;
        std::vector<char> buffer(kChunk);
        std::uint64_t offset = 0;
        for (;;) {
            if (cancelled()) return std::nullopt;
            auto n = read_full(*opened.source, buffer.data(), buffer.size());
            if (!n) return std::nullopt;
            if (*n == 0) break;
            if (offset + *n > in_.services.remote_archive_limit) return std::nullopt;
            if (!platform::write_at(temp->get(), offset,
                                    {reinterpret_cast<const std::uint8_t*>(buffer.data()), *n})) {
                return std::nullopt;
            }
            offset += *n;
        }
        auto file = platform::RandomReadFile::adopt(std::move(*temp));
        if (!file) return std::nullopt;
        return std::make_shared<const platform::RandomReadFile>(std::move(*file));
    }

    void search_archive(const WalkEntry& archive) {
        const std::string& path = archive.path;
        // A server's archive whose listed size is already over the bound is
        // not downloaded at all.
        if (!is_local_path(path) && archive.meta_known && archive.size > in_.services.remote_archive_limit) {
            count_unreadable();
            return;
        }
        auto file = open_archive(path);
        if (!file) {
            count_unreadable();
            return;
        }
        auto directory = zip_read_directory(std::move(*file), &cancel_);
        if (!directory) {
            count_unreadable();
            return;
        }
        for (const auto& entry : directory->entries) {
            if (cancelled()) return;
            visit_member(path, entry);
        }
    }

    void visit_member(const std::string& archive, const ZipEntry& entry) {
        std::string text = entry.name;
        while (!text.empty() && text.back() == '/') text.pop_back();
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '/' || text[i] == '\\') {
                parts.emplace_back(std::string_view(text).substr(start, i - start));
                start = i + 1;
            }
        }
        const std::string_view name = parts.back();
        parts.pop_back();
        for (auto part : parts) {
            if (search_name_matches(in_.masks.exclude_folders.get(), part)) return;
        }
        if (req().max_depth && parts.size() > *req().max_depth) return;
        const bool included = !in_.masks.include || search_name_matches(in_.masks.include.get(), name);
        if (entry.is_dir) {
            if (req().scope == SearchScope::Files || !included || req().size_cmp != SizeComparison::None) return;
        } else {
            if (req().scope == SearchScope::Folders || !included) return;
            if (search_name_matches(in_.masks.exclude_files.get(), name)) return;
            if (!search_size_passes(req(), entry.uncompressed_size)) return;
        }
        const OptFileTime modified = zip_dos_datetime(entry.dos_time, entry.dos_date);
        if (!search_date_passes(req(), modified)) return;
        pending_.push_back(SearchHit{archive, std::move(text), std::nullopt, entry.is_dir ? 0 : entry.uncompressed_size,
                                     modified, entry.is_dir});
    }

    SearchWalkInput in_;
    Sender<SearchEvent> events_;
    const CancelFlag& cancel_;
    const RepaintNotifier& repaint_;
    std::vector<SearchHit> pending_;
    std::string current_folder_;
    std::chrono::steady_clock::time_point last_report_;
    std::uint64_t files_checked_ = 0;
    std::uint64_t folders_scanned_ = 0;
    std::uint64_t unreadable_ = 0;
    std::map<std::string, std::string> mount_types_;
    std::vector<platform::FileIdentity> root_ids_;
    ContentBuffer buffer_;
};

}  // namespace

ContentOutcome search_file_contents(const std::string& path, const ContentMatcher& matcher, const CancelFlag& cancel,
                                    ContentBuffer& buffer) {
    return search_opened_contents(open_source(path, cancel), matcher, cancel, buffer);
}

void search_thread_main(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
                        const RepaintNotifier& repaint) {
    try {
        Walker(std::move(input), events, cancel, repaint).run();
    } catch (const std::exception&) {
        // The run still ends: the dialog sees the channel close.
    }
}

}  // namespace varnwick
