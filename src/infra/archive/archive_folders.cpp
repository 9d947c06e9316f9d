/*
 * Answers folder questions about an archive from its flat member list, keeping no state between
 * calls. A location is split into the container and the path inside it, and a path that leads to a
 * disk image is sorted out before the members are read. The members are then matched through their
 * normalized paths, where paths[i] belongs to members[i] and an empty one is passed over.
 */
#include "infra/archive/archive_folders.hpp"

#include <map>

#include "domain/container_kind.hpp"
#include "domain/path_text.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_texts.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

EntryInfo member_info(std::uint64_t size, OptFileTime modified, bool is_dir, bool hidden) {
    EntryInfo info;
    info.size = size;
    info.modified = modified;
    info.is_dir = is_dir;
    info.hidden = hidden;
    return info;
}

}  // namespace

Result<std::vector<FileEntry>> archive_list_folder(const Location& location, const CancelFlag& cancel) {
    auto split = archive_split_path(location);
    if (!split) return archive_member_not_found();
    auto image = archive_locate_member(split->container, split->member);
    if (!image) return std::move(image).take_error();
    // An image ends the listing here: with a path left inside it the answer is ENOTDIR, without
    // one it is the unavailable image error.
    if (*image) {
        if (!(*image)->inner.empty()) return platform::error_from_errno(ENOTDIR);
        return disk_image_unavailable();
    }
    auto listing = archive_list_members(split->container, cancel);
    if (!listing) return std::move(listing).take_error();

    const std::string& inner = split->member;
    // The root exists even in an archive without members, which lists as an empty folder.
    bool exists = inner.empty();
    // The full path as key merges members that share a child and yields the children in byte
    // order.
    std::map<std::string, FileEntry> children;
    const auto& members = listing->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
        const auto& path = (*listing->paths)[i];
        if (!path) continue;
        auto rest = archive_path_rest(*path, inner);
        if (!rest) continue;
        const ArchiveMember& m = members[i];
        // The folder's own member proves that it exists but is not its own child. A file at this
        // path proves nothing, so listing it ends as not found.
        if (rest->empty()) {
            if (m.is_dir) exists = true;
            continue;
        }
        // For docs and the member docs\2024\report.txt the rest is 2024\report.txt: the child is
        // 2024, and the separator makes it a folder although the member is a file.
        const std::size_t slash = rest->find('\\');
        const std::string name(rest->substr(0, slash));
        const bool is_dir = slash != std::string_view::npos || m.is_dir;
        std::string os_name = path_join(location, name);
        exists = true;
        auto found = children.find(os_name);
        // Of several files with one name the first stays, while a folder replaces whatever was
        // there.
        if (found != children.end() && !is_dir) continue;
        FileEntry entry =
            entry_from_info(name, name, os_name, member_info(m.size, m.modified, is_dir, name.front() == '.'));
        if (found != children.end()) {
            found->second = std::move(entry);
        } else {
            children.emplace(std::move(os_name), std::move(entry));
        }
    }
    if (!exists) return archive_member_not_found();
    std::vector<FileEntry> out;
    out.reserve(children.size());
    for (auto& [key, entry] : children) out.push_back(std::move(entry));
    return out;
}

std::optional<EntryInfo> archive_path_metadata(const Location& location) {
    auto split = archive_split_path(location);
    if (!split) return std::nullopt;
    // The archive itself is answered as a folder without listing it.
    if (split->member.empty()) return member_info(0, std::nullopt, true, false);
    auto image = archive_locate_member(split->container, split->member);
    if (!image) return std::nullopt;
    if (*image && !(*image)->inner.empty()) return std::nullopt;
    // A fresh flag that nobody can set, so this lookup cannot be cancelled.
    auto listing = archive_list_members(split->container, CancelFlag());
    if (!listing) return std::nullopt;
    const auto& members = listing->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& path = (*listing->paths)[i];
        if (!path) continue;
        auto rest = archive_path_rest(*path, split->member);
        if (!rest) continue;
        const ArchiveMember& m = members[i];
        // The first match decides. Only an exact match that is no folder is a file; docs matched
        // through docs\a.txt is a folder of size 0 with that member's time.
        const bool file = rest->empty() && !m.is_dir;
        return member_info(file ? m.size : 0, m.modified, !file, false);
    }
    return std::nullopt;
}

Result<std::uint64_t> archive_member_size(const Location& location) {
    auto split = archive_split_path(location);
    if (!split) return archive_member_not_found();
    // A disk image asked for as a whole is measured by its file on disk, without a listing.
    if (split->member.empty() && names_disk_image(split->container)) {
        if (split->remote_image) return platform::error_from_errno(EISDIR);
        auto meta = platform::stat_path(split->container, platform::Follow::Yes);
        if (!meta) return std::move(meta).take_error();
        return meta->size;
    }
    auto image = archive_locate_member(split->container, split->member);
    if (!image) return std::move(image).take_error();
    // Only a path inside an image fails. An image that is itself a member is counted below like
    // other files.
    if (*image && !(*image)->inner.empty()) return disk_image_unavailable();
    auto listing = archive_list_members(split->container, CancelFlag());
    if (!listing) return std::move(listing).take_error();
    std::uint64_t total = 0;
    const auto& members = listing->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& path = (*listing->paths)[i];
        // A file matches itself and a folder everything below it: 10 bytes in docs\a.txt and 5 in
        // docs\b\c.txt make 15 for docs.
        if (!path || members[i].is_dir || !archive_path_rest(*path, split->member)) continue;
        // Stated sizes can add up past 64 bits; the total then stays at the maximum instead of
        // wrapping to a small number.
        total = saturating_add(total, members[i].size);
    }
    return total;
}

}  // namespace varnwick
