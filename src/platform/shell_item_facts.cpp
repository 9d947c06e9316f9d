/*
 * Gathers what can be told about one local item and changes its mode bits. item_facts starts from
 * the item's own metadata, and failing to read that is its only error: a link target or volume
 * size that cannot be had stays unset, and an unknown owner or group becomes a number.
 * set_permission_bits holds the item by a descriptor, while permission_text only converts bits and
 * touches no file.
 */
#include "platform/shell_item_facts.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

std::string user_name(std::uint32_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when no account has the number, and then leaves `found` null, so
    // both are tested.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

std::string group_name(std::uint32_t gid) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

Result<ItemFacts> item_facts(const std::string& path) {
    auto meta = stat_path(path, Follow::No);
    if (!meta) return meta.error();
    ItemFacts facts;
    facts.meta = *meta;
    if (meta->is_link()) {
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        // readlink writes no terminating zero, so the length it returns ends the string.
        if (n >= 0) facts.link_target = std::string(buf.data(), static_cast<std::size_t>(n));
    }
    facts.owner = user_name(meta->uid);
    facts.group = group_name(meta->gid);
    // The room of the file system the item lies on: a link is asked about
    // where it is, not where it points.
    struct statvfs vfs {};
    // "/home/a/link" gives "/home/a/", the folder that holds the link.
    const std::string where = meta->is_link() ? std::string(path.substr(0, path.rfind('/') + 1)) : path;
    if (::statvfs(where.empty() ? "/" : where.c_str(), &vfs) == 0) {
        facts.volume_total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
        facts.volume_free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    }
    return facts;
}

Status set_permission_bits(const std::string& path, std::uint32_t bits) {
    if (has_nul(path)) return error_from_errno(EINVAL, path);
    // Opened without following a link, then changed through the descriptor:
    // a link put in the item's place meanwhile is not followed.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return error_from_errno(errno == ELOOP ? EPERM : errno, path);
    struct stat st {};
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so a link has to be
    // recognised here.
    if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
        ::close(fd);
        return error_from_errno(EPERM, path);
    }
    // fchmod does not work on an O_PATH descriptor; the /proc entry leads chmod to the item
    // already opened.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const int rc = ::chmod(proc.c_str(), bits & 07777);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return error_from_errno(err, path);
    return {};
}

std::string permission_text(std::uint32_t mode) {
    std::string t = "---------";
    const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i)) t[static_cast<std::size_t>(i)] = letters[i % 3];
    const auto special = [&](std::size_t at, std::uint32_t bit, char set_exec, char set_plain) {
        if (mode & bit) t[at] = t[at] == 'x' ? set_exec : set_plain;
    };
    // These run after the loop because they replace the execute letter, whose case then tells
    // whether execute is set too: 04755 gives "rwsr-xr-x", 04644 gives "rwSr--r--".
    special(2, 04000, 's', 'S');
    special(5, 02000, 's', 'S');
    special(8, 01000, 't', 'T');
    return t;
}

}  // namespace varnwick::platform
