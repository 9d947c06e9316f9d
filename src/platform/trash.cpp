#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "domain/file_name_check.hpp"
#include "domain/percent_encoding.hpp"
#include "platform/file_ops.hpp"
#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::uint64_t kInfoFileLimit = 65536;

Error no_trash_error() {
    return Error(ErrorKind::Unsupported, msg("no Trash can be used on this volume; the item was left in place"));
}

Error occupied_error() {
    return Error(ErrorKind::AlreadyExists, msg("a file with this name already exists at this location"));
}

Error mount_point_error() { return Error(ErrorKind::Unsupported, msg("a mount point cannot be moved to the Trash")); }

Error not_in_trash_error() { return Error(ErrorKind::NotFound, msg("not found in Trash")); }

// A trash folder: "files" and "info" below `dir`; relative "Path" values
// are relative to `base`.
struct TrashDir {
    std::string dir;
    std::string base;
    bool home = false;
    std::string files() const { return join_path(dir, "files"); }
    std::string info() const { return join_path(dir, "info"); }
};

// A private folder of ours: created 0700 when missing; an existing one must be
// a real folder (not a link) owned by us.
bool ensure_private_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool ensure_trash_layout(const TrashDir& t) {
    return ensure_private_dir(t.dir) && ensure_private_dir(t.files()) && ensure_private_dir(t.info());
}

std::optional<std::uint64_t> dev_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

// The highest folder above `path` (a folder itself) on the same file system.
std::string topdir_of(const std::string& folder, std::uint64_t dev) {
    std::string top = folder;
    while (top != "/") {
        std::string up = parent_of(top);
        if (up.empty()) break;
        auto d = dev_of(up);
        if (!d || *d != dev) break;
        top = up;
    }
    return top;
}

// The volume trashes of a top folder: the shared ".Trash/$uid" when the admin
// made ".Trash" (a sticky folder, not a link), and our own ".Trash-$uid".
std::vector<TrashDir> volume_trashes(const std::string& topdir) {
    const std::string uid = std::to_string(::getuid());
    std::vector<TrashDir> out;
    std::string shared = join_path(topdir, ".Trash");
    struct stat st;
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        out.push_back(TrashDir{join_path(shared, uid), topdir, false});
    }
    out.push_back(TrashDir{join_path(topdir, ".Trash-" + uid), topdir, false});
    return out;
}

std::optional<TrashDir> home_trash() {
    std::string dir = home_trash_dir();
    if (dir.empty()) return std::nullopt;
    return TrashDir{dir, parent_of(dir), true};
}

// The trash that can take an item of file system `dev` whose parent is `folder`.
Result<TrashDir> trash_for(const std::string& folder, std::uint64_t dev) {
    if (auto home = home_trash()) {
        std::string probe = home->dir;
        // The home trash may not exist yet: its nearest existing ancestor
        // tells which file system it will be on.
        while (!name_exists(probe) && probe != "/" && !probe.empty()) probe = parent_of(probe);
        auto hdev = dev_of(probe);
        if (hdev && *hdev == dev) {
            if (auto s = make_dirs(parent_of(home->dir)); !s) return no_trash_error();
            if (ensure_trash_layout(*home) && dev_of(home->files()) == dev) return *home;
            return no_trash_error();
        }
    }
    for (const TrashDir& t : volume_trashes(topdir_of(folder, dev))) {
        if (ensure_trash_layout(t) && dev_of(t.files()) == dev) return t;
    }
    return no_trash_error();
}

std::string deletion_date_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

std::string relative_to(const std::string& path, const std::string& base) {
    if (base == "/") return path.substr(1);
    return path.substr(base.size() + 1);
}

struct InfoEntry {
    std::string path;  // absolute, as recorded
    std::string date;
};

std::optional<InfoEntry> parse_trashinfo(const std::string& text, const std::string& base) {
    bool in_group = false;
    std::optional<std::string> path;
    std::string date;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string line = text.substr(i, j - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        i = j + 1;
        if (!line.empty() && line[0] == '[') {
            in_group = line == "[Trash Info]";
            continue;
        }
        if (!in_group) continue;
        if (line.rfind("Path=", 0) == 0 && !path)
            path = trash_decode_path(line.substr(5));
        else if (line.rfind("DeletionDate=", 0) == 0)
            date = line.substr(13);
    }
    if (!path || path->empty()) return std::nullopt;
    std::string full = (*path)[0] == '/' ? *path : join_path(base, *path);
    auto abs = absolute_path(full);
    if (!abs) return std::nullopt;
    return InfoEntry{*abs, date};
}

struct Match {
    TrashDir trash;
    std::string name;  // without the ".trashinfo" suffix
    std::string date;
    TimeSpec written;  // the info file's own time breaks ties within a second
    bool newer_than(const Match& o) const { return date != o.date ? date > o.date : written > o.written; }
};

void find_matches(const TrashDir& t, const std::string& target, std::vector<Match>& out) {
    auto dir = open_dir_nofollow(t.info());
    if (!dir) return;
    auto names = dir_names(dir->get());
    if (!names) return;
    for (const std::string& n : *names) {
        if (n.size() <= kInfoSuffix.size() ||
            n.compare(n.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0) {
            continue;
        }
        auto text = read_regular_file(join_path(t.info(), n), kInfoFileLimit, Follow::No);
        if (!text) continue;
        auto entry = parse_trashinfo(*text, t.base);
        if (!entry || entry->path != target) continue;
        auto meta = stat_at(dir->get(), n.c_str());
        out.push_back(
            Match{t, n.substr(0, n.size() - kInfoSuffix.size()), entry->date, meta ? meta->modified : TimeSpec{}});
    }
}

// The name of a trashed item in "files": its own name, made shorter where
// the info file's name would not fit, and numbered from the second entry on.
std::string entry_name(const std::string& name, unsigned n) {
    constexpr std::size_t kNumberRoom = 6;  // "." and up to five digits
    const std::size_t room = kHostNameByteLimit - kInfoSuffix.size();
    std::string base = name.size() <= room - (n == 1 ? 0 : kNumberRoom) ? name : shorten_name(name, room - kNumberRoom);
    return n == 1 ? base : base + "." + std::to_string(n);
}

}  // namespace

std::string home_trash_dir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return join_path(data, "Trash");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return join_path(join_path(home, ".local/share"), "Trash");
    return {};
}

std::string trash_encode_path(std::string_view path) {
    std::string out;
    percent_encode_into(out, path, "/");
    return out;
}

std::string trash_decode_path(std::string_view encoded) { return percent_decode(encoded); }

Result<TrashedItem> trash_move(const std::string& absolute_path) {
    auto item = stat_path(absolute_path);
    if (!item) return item.error();
    const std::string folder = parent_of(absolute_path);
    const std::string name(last_component(absolute_path));
    if (folder.empty() || name.empty()) return no_trash_error();
    // Decided before a trash folder is made for it on the volume below.
    if (item->is_mount_root()) return mount_point_error();
    auto trash = trash_for(folder, item->dev);
    if (!trash) return trash.error();

    const std::string recorded = trash->home ? absolute_path : relative_to(absolute_path, trash->base);
    const std::string info_text =
        "[Trash Info]\nPath=" + trash_encode_path(recorded) + "\nDeletionDate=" + deletion_date_now() + "\n";
    for (unsigned n = 1; n < 100000; ++n) {
        std::string entry = entry_name(name, n);
        std::string info_path = join_path(trash->info(), entry + std::string(kInfoSuffix));
        // The info file claims the name: exclusive creation makes two
        // trashers (or two programs) never share one entry.
        int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return error_from_errno(errno);
        }
        Fd guard(fd);
        std::string files_path = join_path(trash->files(), entry);
        if (name_exists(files_path)) {
            (void)guard.close();
            ::unlink(info_path.c_str());
            continue;
        }
        Status wrote = write_all(fd, info_text);
        if (wrote) wrote = guard.close();
        if (!wrote) {
            ::unlink(info_path.c_str());
            return wrote.error();
        }
        if (auto moved = rename_noreplace(absolute_path, files_path); !moved) {
            ::unlink(info_path.c_str());
            if (moved.error().kind == ErrorKind::CrossesDevices) return no_trash_error();
            return moved.error();
        }
        return TrashedItem{files_path, info_path};
    }
    return error_from_errno(EEXIST);
}

Status trash_restore(const std::string& absolute_path) {
    if (name_exists(absolute_path)) return occupied_error();
    std::vector<TrashDir> trashes;
    if (auto home = home_trash()) trashes.push_back(*home);
    std::string probe = parent_of(absolute_path);
    while (!probe.empty() && !name_exists(probe)) probe = parent_of(probe);
    if (probe.empty()) probe = "/";
    if (auto dev = dev_of(probe)) {
        for (TrashDir& t : volume_trashes(topdir_of(probe, *dev))) trashes.push_back(std::move(t));
    }
    std::vector<Match> matches;
    for (const TrashDir& t : trashes) find_matches(t, absolute_path, matches);
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.newer_than(b); });
    // The newest entry whose item is still there; an entry that lost its item
    // (emptied by another program) gives way to the next older one.
    auto found = std::find_if(matches.begin(), matches.end(),
                              [](const Match& m) { return name_exists(join_path(m.trash.files(), m.name)); });
    if (found == matches.end()) return not_in_trash_error();

    if (auto s = make_dirs(parent_of(absolute_path)); !s) return s;
    const std::string files_path = join_path(found->trash.files(), found->name);
    if (auto s = rename_noreplace(files_path, absolute_path); !s) {
        if (s.error().kind == ErrorKind::AlreadyExists) return occupied_error();
        return s;
    }
    ::unlink(join_path(found->trash.info(), found->name + std::string(kInfoSuffix)).c_str());
    return {};
}

}  // namespace varnwick::platform
