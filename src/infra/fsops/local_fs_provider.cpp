/*
 * Answers requests for listings, metadata, free space and sizes by finding the kind of a location
 * and then asking the backend for that kind or the local file system. classify() picks the route,
 * the dispatching methods switch on it, and cases that break out of a switch end in the matching
 * local_ helper. Those helpers first hand UNC paths to the SMB backend and turn down other paths
 * without a leading slash. A backend may be null, which gives an error, nullopt or an unmeasured
 * size. Local listings also tell splitter_ what they saw and settle the remains of batch renames
 * before they return.
 */
#include "infra/fsops/local_fs_provider.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/rename_journal.hpp"
#include "platform/local_fs.hpp"
#include "platform/mounts.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// ---- answers for kinds nobody serves yet: the location cannot be reached ----

std::string shown(std::string_view location) {
    // Where there is no display address the location itself is shown, made valid UTF-8 first
    // because file names on this platform may hold any bytes.
    if (auto url = remote_display_url(location)) return *url;
    return to_valid_utf8(location);
}

Error not_connected(std::string_view location) {
    return Error(ErrorKind::NotConnected, msg("Not connected to {}. Connect again (Ctrl+K).", shown(location)));
}

// What opening a remote address gives when no session can serve it.
Error remote_unreachable(const Location& location) {
    // Text that does not parse as a remote address is invalid input; the advice to connect again
    // would not help there.
    if (!parse_remote_location(location)) return Error(ErrorKind::InvalidInput, location);
    return not_connected(location);
}

// Zero bytes with one item skipped: the 1 sets it apart from an empty folder, {0, 0}, and from
// nullopt, which the code here returns for a cancelled request.
constexpr FolderSize kUnmeasured{0, 1};

// A folder that holds what a batch rename left when it died is settled as it
// is opened (see rename_journal.hpp); true when items got other names, so the
// folder is read again.
bool settle_renames(const Location& folder) {
    RenameRecovery recovery = rename_journal_recover(folder);
    // Worked out before recovery is moved away. The two tests differ: a recovery that is not empty
    // gets posted, but the folder is read again only when names changed, as with put_back 2 and
    // kept_new 1, which gives 3 > 0.
    const bool moved = recovery.put_back + recovery.kept_new > 0;
    if (!recovery.empty()) rename_recovery_post(std::move(recovery));
    return moved;
}

// The empty test must come first, since front() on empty text is undefined.
bool is_posix_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The plain and the verbatim form both count. A path parsed as POSIX is ruled out before its
// prefix is looked at.
bool is_unc_path(std::string_view path) {
    ParsedPath p = parse_path(path);
    return !p.posix && (p.prefix == PathPrefixKind::Unc || p.prefix == PathPrefixKind::VerbatimUnc);
}

// A path that is neither POSIX nor UNC (a drive letter, a relative text) names
// nothing on this host; it is never resolved against the current folder.
Error no_such_path() { return platform::error_from_errno(ENOENT); }

Message os_error_text(int err) { return platform::error_from_errno(err).message; }

using Route = LocationKind;

// A path through an archive or disk image while no archive backend is installed.
Error containers_unavailable() { return Error(ErrorKind::Unsupported, operation_unavailable_text()); }

EntryInfo local_info(const std::string& display, const std::string& path, const platform::DirEntry& item) {
    if (item.meta) return platform::local_entry_info(display, path, *item.meta);
    // Names readable, metadata not (no search permission on the folder).
    EntryInfo info;
    // Without metadata the type held in the directory entry has to tell folders from the rest, and
    // fields not set here keep their defaults. A folder named ".cache" gets both the directory and
    // the hidden letter.
    info.is_dir = item.typed_as_dir();
    info.hidden = !display.empty() && display.front() == '.';
    info.attributes = attribute_letters((info.is_dir ? attr::kDirectory : 0) | (info.hidden ? attr::kHidden : 0));
    return info;
}

// The path is joined from the raw name, not from the display text: a name that is not valid UTF-8
// is altered for display, and a path made from that would not find the item.
FileEntry local_entry(const std::string& folder, platform::DirEntry& item) {
    std::string display = to_valid_utf8(item.name);
    std::string path = platform::join_path(folder, item.name);
    EntryInfo info = local_info(display, path, item);
    return entry_from_info(display, display, std::move(path), std::move(info));
}

}  // namespace

// The cases for InsideArchive read archive without testing it, so that route must come with a
// value. classify() sets both together when its split finds a container.
struct LocalFsProvider::Classified {
    Route route;
    std::optional<ArchivePath> archive;  // InsideArchive: where it splits
};

// splitter_ is built from the member, as the parameter has been moved from by then. This needs
// backends_ to be declared before splitter_, because members are initialised in the order of their
// declaration.
LocalFsProvider::LocalFsProvider(FileBackends backends)
    : backends_(std::move(backends)), splitter_(backends_.archive) {}

std::optional<ArchivePath> LocalFsProvider::split_archive_location(const Location& location, SplitProbe probe) const {
    return splitter_.split(location, probe);
}

ClassifiedPlace LocalFsProvider::place_of(const Location& location, SplitProbe probe) const {
    ClassifiedPlace place = classify_place(location);
    // Other kinds and classes keep the place they have; only a plain local folder is tried for a
    // split and, if one is found, classified anew from container and member. The caller chooses
    // the probe here, while classify() uses Disk.
    if (place.kind != LocationKind::Local || place.where != PlaceClass::LocalFolder) return place;
    if (auto split = splitter_.split(location, probe))
        return classify_place_in_container(location, split->container, split->member);
    return place;
}

// The kinds in their fixed order; a local path that runs through an archive
// or disk-image file is found by the split.
LocalFsProvider::Classified LocalFsProvider::classify(const Location& location) const {
    Route kind = place_classes(location).kind;
    if (kind != Route::Local) return {kind, std::nullopt};
    // Other kinds have returned by now, so a remote address is not handed to the splitter as if it
    // were a path on this host.
    if (auto split = splitter_.split(location, SplitProbe::Disk)) return {Route::InsideArchive, std::move(split)};
    return {Route::Local, std::nullopt};
}

// ---- the local branch ----

Result<std::vector<FileEntry>> LocalFsProvider::local_list_folder(const Location& path,
                                                                  const CancelFlag& cancel) const {
    // Tested before is_posix_path, which would turn a path such as \\server\share down as one that
    // does not exist. The other local_ helpers keep the same order.
    if (is_unc_path(path)) {
        if (const auto& smb = backends_.smb) return smb->smb_list_folder(path, cancel);
        return not_connected(path);
    }
    if (!is_posix_path(path)) return no_such_path();
    std::vector<FileEntry> out;
    bool leftovers = false;
    Status listed = platform::list_dir_each(
        path, [&cancel] { return cancel.is_cancelled(); },
        [&out](std::size_t n) {
            // The space is reserved first so that the advice covers the buffer the entries will
            // fill; if the vector outgrew n, they would move to another buffer without it.
            out.reserve(n);
            platform::advise_huge_pages(out.data(), out.capacity() * sizeof(FileEntry));
        },
        [this, &out, &path, &leftovers](platform::DirEntry&& item) {
            leftovers = leftovers || is_rename_leftover_name(item.name);
            out.push_back(local_entry(path, item));
            // local_entry has moved the path into the entry, so it is read back from there.
            // list_folder_sharing makes the same call before its own move.
            splitter_.remember_listed(out.back().os_name, out.back().is_dir);
        });
    if (!listed) return listed.error();
    // Settling waits until the listing has ended, because it can rename items in the very folder
    // being read. After a rename out holds outdated names, so the folder is listed anew; the
    // repetition ends once a recovery changes no names.
    if (leftovers && settle_renames(path)) return local_list_folder(path, cancel);
    return out;
}

Result<SharingListing> LocalFsProvider::list_folder_sharing(const Location& location, const CancelFlag& cancel,
                                                            bool refresh, const EarlierEntries& earlier) const {
    // The first test keeps out UNC paths, which can also have the route Local; the second keeps
    // out paths that start with a slash but run through an archive. Both are left to the base
    // class.
    if (!is_posix_path(location) || classify(location).route != Route::Local)
        return FsProvider::list_folder_sharing(location, cancel, refresh, earlier);
    SharingListing out;
    bool leftovers = false;
    // Only the positions are reserved: an unchanged folder makes few entries.
    Status listed = platform::list_dir_each(
        location, [&cancel] { return cancel.is_cancelled(); }, [&out](std::size_t n) { out.items.reserve(n); },
        [this, &out, &location, &earlier, &leftovers](platform::DirEntry&& item) {
            leftovers = leftovers || is_rename_leftover_name(item.name);
            std::string display = to_valid_utf8(item.name);
            std::string path = platform::join_path(location, item.name);
            EntryInfo info = local_info(display, path, item);
            splitter_.remember_listed(path, info.is_dir);
            // A known path is not enough: the earlier entry must also still show the same
            // information. If the entry at position 7 does, 7 is recorded and no new entry is
            // built. path and info are moved only in the other branch, after the comparison has
            // read them.
            if (auto position = earlier.find(path); position && entry_shows_info(earlier.at(*position), info)) {
                out.add_earlier(*position);
            } else {
                out.add_fresh(entry_from_info(display, display, std::move(path), std::move(info)));
            }
        });
    if (!listed) return listed.error();
    if (leftovers && settle_renames(location)) return list_folder_sharing(location, cancel, refresh, earlier);
    return out;
}

std::optional<EntryInfo> LocalFsProvider::local_metadata(const Location& path) const {
    if (is_unc_path(path)) {
        const auto& smb = backends_.smb;
        return smb ? smb->smb_metadata(path) : std::nullopt;
    }
    if (!is_posix_path(path)) return std::nullopt;
    // The link itself is described, not its target, so a link that leads nowhere still has
    // metadata. Any failure becomes nullopt, without its reason.
    auto meta = platform::stat_path(path, platform::Follow::No);
    if (!meta) return std::nullopt;
    std::string name = to_valid_utf8(platform::last_component(path));
    return platform::local_entry_info(name, path, *meta);
}

std::optional<Message> LocalFsProvider::local_check_folder(const Location& path) const {
    if (is_unc_path(path)) {
        if (const auto& smb = backends_.smb) return smb->smb_check_folder(path);
        return not_connected(path).message;
    }
    // nullopt means that the folder can be used. A path without a leading slash gets ENOENT
    // without a system call and so shares the message below with the failures of check_dir.
    int err = is_posix_path(path) ? platform::check_dir(path) : ENOENT;
    if (err == 0) return std::nullopt;
    return msg("{}: {}", Message::outside(to_valid_utf8(path)), os_error_text(err));
}

std::optional<VolumeSpace> LocalFsProvider::local_volume_space(const Location& path) const {
    if (is_unc_path(path)) {
        const auto& smb = backends_.smb;
        return smb ? smb->smb_volume_space(path) : std::nullopt;
    }
    if (!is_posix_path(path)) return std::nullopt;
    auto stats = platform::volume_stats(path);
    if (!stats) return std::nullopt;
    return VolumeSpace{stats->total, stats->free};
}

std::optional<FolderSize> LocalFsProvider::local_folder_size(const Location& path, const CancelFlag& cancel) const {
    if (is_unc_path(path)) {
        if (const auto& smb = backends_.smb) return smb->smb_folder_size(path, cancel);
        return cancel.is_cancelled() ? std::nullopt : std::optional<FolderSize>(kUnmeasured);
    }
    // A cancel is looked at even though nothing is measured, so that a cancelled request gets
    // nullopt here just as it does from a stopped walk.
    if (!is_posix_path(path)) return cancel.is_cancelled() ? std::nullopt : std::optional<FolderSize>(kUnmeasured);
    std::uint64_t bytes = 0;
    auto walk = platform::walk_tree(
        path,
        [&bytes](const platform::WalkItem& item) {
            // Folders and links add nothing: two files of 100 and 200 bytes and a link give 300.
            // The addition stops at the largest value instead of wrapping round to a small one.
            if (!item.meta.is_dir() && !item.meta.is_link()) bytes = saturating_add(bytes, item.meta.size);
            return platform::WalkStep::Continue;
        },
        [&cancel] { return cancel.is_cancelled(); });
    // A stopped walk has only part of the sum, so nothing is returned. Otherwise the number of
    // skipped items goes with the bytes, to tell an incomplete sum from a full one.
    if (walk.stopped) return std::nullopt;
    return FolderSize{bytes, walk.skipped};
}

// ---- dispatch ----

Result<std::vector<FileEntry>> LocalFsProvider::list_folder_fresh(const Location& location,
                                                                  const CancelFlag& cancel) const {
    Classified c = classify(location);
    switch (c.route) {
        case Route::ThisPc:
            return Error(ErrorKind::NotADirectory, platform::error_from_errno(ENOTDIR).message);
        case Route::FtpDiskImage:
            if (const auto& archives = backends_.archive) return archives->archive_list_folder(location, cancel);
            // The text after the first four characters is taken as the remote address, so that the
            // error can name it. substr throws on a shorter location, so this route must come with
            // at least four.
            return remote_unreachable(location.substr(4));
        case Route::InsideArchive:
            if (const auto& archives = backends_.archive) return archives->archive_list_folder(location, cancel);
            return containers_unavailable();
        case Route::SmbServer:
            // This route asks for the shares of a server. A UNC path routed as Local reaches the
            // same backend through local_list_folder, which asks for a folder instead.
            if (const auto& smb = backends_.smb) return smb->smb_list_shares(location, cancel);
            return not_connected(location);
        case Route::Remote:
            if (const auto& remote = backends_.remote) return remote->remote_list_fresh(location, cancel);
            return remote_unreachable(location);
        case Route::Local:
            break;
    }
    return local_list_folder(location, cancel);
}

// refresh matters for remote locations only, where the backend receives it; list_folder_fresh,
// which serves the other kinds, does not take it.
Result<std::vector<FileEntry>> LocalFsProvider::list_folder(const Location& location, const CancelFlag& cancel,
                                                            bool refresh) const {
    // The remote test comes first, so a remote URL never reaches the fresh listing.
    if (place_classes(location).kind == LocationKind::Remote) {
        if (const auto& remote = backends_.remote) return remote->remote_list_folder(location, cancel, refresh);
        return remote_unreachable(location);
    }
    return list_folder_fresh(location, cancel);
}

std::optional<EntryInfo> LocalFsProvider::metadata(const Location& path) const {
    Classified c = classify(path);
    switch (c.route) {
        case Route::ThisPc:
            return std::nullopt;
        case Route::FtpDiskImage: {
            const auto& archives = backends_.archive;
            return archives ? archives->archive_path_metadata(path) : std::nullopt;
        }
        case Route::Remote: {
            const auto& remote = backends_.remote;
            return remote ? remote->remote_metadata(path) : std::nullopt;
        }
        case Route::InsideArchive:
            // With no member the location is the archive file itself, so it is described from the
            // disk like any other file.
            if (c.archive->member.empty()) break;
            if (const auto& archives = backends_.archive) return archives->archive_path_metadata(path);
            return std::nullopt;
        case Route::SmbServer:  // not a separate case for metadata: read as a path
        case Route::Local:
            break;
    }
    return local_metadata(path);
}

std::optional<Message> LocalFsProvider::check_folder(const Location& location) const {
    Classified c = classify(location);
    switch (c.route) {
        // These two pass without any backend being asked; a server that cannot be reached shows up
        // when it is listed.
        case Route::ThisPc:
        case Route::SmbServer:
            return std::nullopt;
        case Route::FtpDiskImage: {
            auto image = parse_ftp_disk_image_location(location);
            // An empty inner path is the image itself, which counts as a folder. A path further
            // inside, or an address that does not parse, gets the text below.
            if (image && image->inner.empty()) return std::nullopt;
            // The text of an I/O error of that kind, without the system's wording.
            return Message::outside("not a directory");
        }
        case Route::Remote:
            if (const auto& remote = backends_.remote) return remote->remote_check_folder(location);
            return remote_unreachable(location).message;
        case Route::InsideArchive: {
            if (!backends_.archive) return containers_unavailable().message;
            // Whether the place opens is found out by listing it. The method receives no cancel
            // flag, so a new one is passed and the caller cannot stop this call.
            auto listed = backends_.archive->archive_list_folder(location, CancelFlag());
            if (!listed) return listed.error().message;
            return std::nullopt;
        }
        case Route::Local:
            break;
    }
    return local_check_folder(location);
}

std::vector<Location> LocalFsProvider::list_drives() const {
    std::vector<Location> roots;
    for (auto& m : platform::read_user_mounts()) roots.push_back(std::move(m.mount_point));
    if (const auto& remote = backends_.remote) {
        auto devices = remote->mtp_device_roots();
        roots.insert(roots.end(), devices.begin(), devices.end());
    }
    return roots;
}

std::optional<VolumeSpace> LocalFsProvider::volume_space(const Location& location) const {
    Classified c = classify(location);
    switch (c.route) {
        case Route::ThisPc:
        case Route::FtpDiskImage:
        case Route::SmbServer:
            return std::nullopt;
        case Route::Remote: {
            const auto& remote = backends_.remote;
            return remote ? remote->remote_free_space(location) : std::nullopt;
        }
        case Route::InsideArchive:
            // A member has no space of its own, so the file system that holds the container
            // answers.
            return local_volume_space(c.archive->container);
        case Route::Local:
            break;
    }
    return local_volume_space(location);
}

std::optional<FolderSize> LocalFsProvider::folder_size(const Location& location, const CancelFlag& cancel) const {
    Classified c = classify(location);
    // The order of the tests matters: a cancel gives nullopt even when no backend is installed,
    // then a missing backend or unknown size gives kUnmeasured. A known size of 5000 becomes
    // {5000, 0}.
    auto member_size = [&](const ArchiveBackend* archives) -> std::optional<FolderSize> {
        if (cancel.is_cancelled()) return std::nullopt;
        if (!archives) return kUnmeasured;
        auto size = archives->archive_member_size(location);
        if (!size) return kUnmeasured;
        return FolderSize{*size, 0};
    };
    switch (c.route) {
        case Route::ThisPc:
            return cancel.is_cancelled() ? std::nullopt : std::optional<FolderSize>(kUnmeasured);
        case Route::FtpDiskImage:
            // The image lives on a server: never walk its address as a local path.
            return member_size(backends_.archive.get());
        case Route::Remote:
            if (const auto& remote = backends_.remote) return remote->remote_folder_size(location, cancel);
            return cancel.is_cancelled() ? std::nullopt : std::optional<FolderSize>(kUnmeasured);
        case Route::InsideArchive:
            // An empty member means the archive file itself, which goes on to local_folder_size
            // under its own path.
            if (!c.archive->member.empty()) return member_size(backends_.archive.get());
            break;
        case Route::SmbServer:
        case Route::Local:
            break;
    }
    return local_folder_size(location, cancel);
}

std::string LocalFsProvider::drive_name(const Location& root) const {
    if (is_posix_path(root)) {
        // A mount point must match the text of root exactly to give its display name. Otherwise
        // the last component is used, "disk" for "/media/disk", and "/" stands in where there is
        // none.
        for (const auto& m : platform::read_user_mounts())
            if (m.mount_point == root) return to_valid_utf8(platform::mount_display_name(m));
        std::string_view last = platform::last_component(root);
        return last.empty() ? std::string("/") : to_valid_utf8(last);
    }
    return location_name(root);
}

}  // namespace varnwick
