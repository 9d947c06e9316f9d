/*
 * Turns the kernel's mount table into the list of drives a user would recognise, and finds the
 * kind, the name and the free space of each. read_user_mounts feeds the raw table through
 * parse_mountinfo and then user_mounts, which filters and sorts. The kind and name functions take
 * one resulting record and ask sysfs or /dev/disk/by-label about it. Only volume_stats keeps
 * shared state: a map of statvfs calls in progress, so that a hanging file system ties up one
 * background thread per path while callers give up after their time-out.
 */
#include "platform/mounts.hpp"

#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "domain/percent_encoding.hpp"
#include "platform/background_thread.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {
namespace {

// Compared as whole strings with the type field of mountinfo. user_mounts lets "/" through before
// it looks here, so a root on overlay or squashfs is still listed.
constexpr std::array<std::string_view, 28> kPseudoTypes = {
    "proc",      "sysfs",    "cgroup",      "cgroup2",         "devpts",      "devtmpfs",   "mqueue",
    "debugfs",   "tracefs",  "securityfs",  "pstore",          "bpf",         "configfs",   "fusectl",
    "hugetlbfs", "autofs",   "binfmt_misc", "rpc_pipefs",      "nsfs",        "efivarfs",   "selinuxfs",
    "overlay",   "squashfs", "ramfs",       "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "nfsd",
};

// mountinfo writes space, tab, newline and backslash as octal escapes.
std::string unescape_octal(std::string_view s) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound makes sure three digits follow. "\040" gives 0*64 + 4*8 + 0 = 32, a space; a
        // backslash without three octal digits is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// udev writes label bytes that are unsafe in a file name as \xHH.
std::string unescape_hex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const int hi = hex_digit_value(s[i + 2]), lo = hex_digit_value(s[i + 3]);
            // "\x20" gives 2*16 + 0 = 32, a space. If either digit is not hexadecimal, the
            // backslash is copied and the rest follows as plain text.
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Matches whole components: "/run/media" lies under "/run", "/running" does not. The prefix "/"
// needs its own case because it already ends in the slash that the last test looks for after the
// prefix.
bool starts_with_path(std::string_view path, std::string_view prefix) {
    if (prefix == "/") return !path.empty() && path[0] == '/';
    if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// A file that cannot be opened gives an empty string, which callers treat like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string trim_line(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::vector<MountInfo> parse_mountinfo(std::string_view text) {
    std::vector<MountInfo> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline must empty the text here: npos + 1 wraps to 0, so substr
        // would return the same line again and the loop would never end.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::vector<std::string_view> f;
        std::size_t pos = 0;
        while (pos < line.size()) {
            auto sp = line.find(' ', pos);
            if (sp == std::string_view::npos) sp = line.size();
            if (sp > pos) f.push_back(line.substr(pos, sp - pos));
            pos = sp + 1;
        }
        // id parent maj:min root mount-point options [optional…] - type source super-options
        auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // The number of optional fields varies, so type and source are found from the "-"
        // separator. It must come after the six fixed fields and have at least two fields behind
        // it, which keeps dash[1] and dash[2] in range. Other lines are skipped.
        if (f.size() < 6 || dash == f.end() || dash < f.begin() + 6 || f.end() - dash < 3) continue;
        MountInfo m;
        std::string_view devno = f[2];
        auto colon = devno.find(':');
        if (colon == std::string_view::npos) continue;
        unsigned maj = static_cast<unsigned>(std::strtoul(std::string(devno.substr(0, colon)).c_str(), nullptr, 10));
        unsigned min = static_cast<unsigned>(std::strtoul(std::string(devno.substr(colon + 1)).c_str(), nullptr, 10));
        m.dev = makedev(maj, min);
        // Unescaping has to wait until the line is split, or a space inside a path would cut the
        // field in two.
        m.root = unescape_octal(f[3]);
        m.mount_point = unescape_octal(f[4]);
        m.fs_type = std::string(dash[1]);
        m.source = unescape_octal(dash[2]);
        // A later mount on the same point hides the earlier one, so only the last line for each
        // mount point is kept.
        std::erase_if(out, [&](const MountInfo& o) { return o.mount_point == m.mount_point; });
        out.push_back(std::move(m));
    }
    return out;
}

namespace {

// Trees of the system itself: what is mounted there (kernel interfaces,
// runtime folders, boot partitions, a container's bound files) is no drive of
// the user. /run/media is where removable media appear.
bool in_system_tree(std::string_view mount_point) {
    static constexpr std::array<std::string_view, 10> kTrees = {"/proc", "/sys", "/dev", "/tmp", "/boot",
                                                                "/efi",  "/etc", "/usr", "/var", "/snap"};
    for (std::string_view tree : kTrees)
        if (starts_with_path(mount_point, tree)) return true;
    // "/run/user/1000" counts as system, "/run/media/disk" does not.
    return starts_with_path(mount_point, "/run") && !starts_with_path(mount_point, "/run/media");
}

bool memory_file_system(std::string_view type) { return type == "tmpfs" || type == "devtmpfs" || type == "ramfs"; }

}  // namespace

std::vector<MountInfo> user_mounts(std::vector<MountInfo> all) {
    std::erase_if(all, [](const MountInfo& m) {
        if (m.mount_point == "/") return false;  // the root is always there, whatever backs it
        if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), m.fs_type) != kPseudoTypes.end()) return true;
        return memory_file_system(m.fs_type) || in_system_tree(m.mount_point);
    });
    std::stable_sort(all.begin(), all.end(), [](const MountInfo& a, const MountInfo& b) {
        if ((a.mount_point == "/") != (b.mount_point == "/")) return a.mount_point == "/";
        return a.mount_point < b.mount_point;
    });
    return all;
}

std::vector<MountInfo> read_user_mounts() { return user_mounts(parse_mountinfo(read_file("/proc/self/mountinfo"))); }

// The file system type is decisive where it is known; only other types go on to sysfs. RamDisk can
// still come up for a listed mount, since user_mounts keeps a root on tmpfs.
MountKind mount_kind(const MountInfo& m) {
    static constexpr std::array<std::string_view, 11> kNetwork = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph", "davfs"};
    if (std::find(kNetwork.begin(), kNetwork.end(), m.fs_type) != kNetwork.end() || m.fs_type == "fuse.davfs2" ||
        m.fs_type == "fuse.rclone")
        return MountKind::Network;
    if (m.fs_type == "iso9660" || m.fs_type == "udf") return MountKind::Optical;
    if (m.fs_type == "tmpfs" || m.fs_type == "ramfs") return MountKind::RamDisk;
    // The block device behind the mount: removable media and USB disks.
    std::string sys = "/sys/dev/block/" + std::to_string(major(m.dev)) + ":" + std::to_string(minor(m.dev));
    char* real = ::realpath(sys.c_str(), nullptr);
    // Some file systems, such as btrfs, report a device number with no block device behind it, so
    // sysfs has no entry. A source under /dev/ then still counts as a fixed disk.
    if (!real) return m.source.rfind("/dev/", 0) == 0 ? MountKind::Fixed : MountKind::Unknown;
    std::string dev_dir = real;
    std::free(real);
    // The resolved path names the buses the device hangs on. This catches USB hard disks, whose
    // "removable" flag is usually 0.
    if (dev_dir.find("/usb") != std::string::npos) return MountKind::Removable;
    std::string disk_dir = dev_dir;
    // A partition's folder lies inside that of its disk, and the flag belongs to the disk:
    // ".../block/sdb/sdb1" becomes ".../block/sdb".
    if (::access((dev_dir + "/partition").c_str(), F_OK) == 0) disk_dir = dev_dir.substr(0, dev_dir.rfind('/'));
    if (trim_line(read_file(disk_dir + "/removable")) == "1") return MountKind::Removable;
    return MountKind::Fixed;
}

// Resolves both the mount source and each by-label link to the real device node and compares
// those, as the source may itself be a link. Empty when the source is not under /dev/ or no label
// matches.
std::string mount_label(const MountInfo& m) {
    if (m.source.rfind("/dev/", 0) != 0) return {};
    char* src = ::realpath(m.source.c_str(), nullptr);
    if (!src) return {};
    std::string device = src;
    std::free(src);
    auto reader = DirReader::open("/dev/disk/by-label");
    if (!reader) return {};
    DirReader::Item item;
    for (;;) {
        auto more = reader->next(item);
        // A read error ends the search just as the end of the folder does: no label.
        if (!more || !*more) break;
        std::string link = join_path("/dev/disk/by-label", item.name);
        char* target = ::realpath(link.c_str(), nullptr);
        if (!target) continue;
        bool same = device == target;
        std::free(target);
        if (same) return unescape_hex(item.name);
    }
    return {};
}

std::string mount_display_name(const MountInfo& m) {
    std::string label = mount_label(m);
    if (!label.empty()) return label;
    std::string_view last = last_component(m.mount_point);
    // "/mnt/data" is shown as "data"; the root has no last component and is shown as "/".
    return last.empty() ? std::string("/") : std::string(last);
}

// ---- volume space with a time-out ----

namespace {

// One statvfs call shared by its worker thread and all callers waiting for it. `mutex` guards
// `done` and `result`; shared ownership keeps the object alive for the worker after the waiters
// have timed out.
struct StatvfsCall {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<VolumeStats> result;
};

std::mutex g_calls_mutex;
std::map<std::string, std::shared_ptr<StatvfsCall>>& calls_in_flight() {
    // Allocated and never freed, so a worker that is still blocked when the program exits does not
    // find a destroyed map.
    static auto* calls = new std::map<std::string, std::shared_ptr<StatvfsCall>>();
    return *calls;
}

std::optional<VolumeStats> statvfs_now(const std::string& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    VolumeStats v;
    v.total = static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize;
    // f_bavail leaves out the blocks reserved for root, so this is what an ordinary user can fill.
    // Widening before the multiplication avoids overflow where the block count is a 32-bit type.
    v.free = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
    return v;
}

}  // namespace

std::optional<VolumeStats> volume_stats(const std::string& path, std::chrono::milliseconds timeout) {
    if (path.empty()) return std::nullopt;
    std::shared_ptr<StatvfsCall> call;
    {
        // Held across look-up, insertion and thread start, so two callers cannot both start a call
        // for one path. The worker needs this mutex to remove its entry, so it cannot do so before
        // the block ends.
        std::lock_guard lk(g_calls_mutex);
        auto& calls = calls_in_flight();
        auto it = calls.find(path);
        if (it != calls.end()) {
            call = it->second;
        } else {
            call = std::make_shared<StatvfsCall>();
            calls.emplace(path, call);
            const bool started = start_background_thread("volume-space", [path, call] {
                auto r = statvfs_now(path);
                {
                    // The entry goes before the result is published, so a caller arriving after
                    // completion starts a fresh call rather than getting old figures. The two
                    // mutexes are taken one after the other, never nested.
                    std::lock_guard lk2(g_calls_mutex);
                    calls_in_flight().erase(path);
                }
                {
                    std::lock_guard lk3(call->mutex);
                    call->result = r;
                    call->done = true;
                }
                call->done_cv.notify_all();
            });
            if (!started) {
                // Left in place, the entry would make later callers wait for a result that no
                // thread will deliver.
                calls.erase(path);
                return std::nullopt;
            }
        }
    }
    std::unique_lock lk(call->mutex);
    // The predicate covers a result that arrived before the wait began. On time-out the entry
    // stays in the map, so the next caller for this path joins the blocked call instead of adding
    // another thread.
    if (!call->done_cv.wait_for(lk, timeout, [&] { return call->done; })) return std::nullopt;
    return call->result;
}

}  // namespace varnwick::platform
