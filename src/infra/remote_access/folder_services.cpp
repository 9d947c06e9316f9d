/*
 * Answers questions about remote folders by opening a location into a handle, letting the handle's
 * client or the listing dispatch ask the server, and turning the reply into entries, sizes or
 * messages. Calls share state through the session's listing cache, where the session has one:
 * remote_list_folder reads and fills it, remote_check_folder only reads it, both under its mutex.
 */
#include "infra/remote_access/folder_services.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote_access/remote_access.hpp"

namespace varnwick {
namespace {

Result<std::vector<FileEntry>> list_entries(const RemoteHandle& folder, const CancelFlag& cancel) {
    auto listed = remote_list(folder, cancel);
    if (!listed) return std::move(listed).take_error();
    return remote_entries(listed->entries, folder.server, folder.path);
}

}  // namespace

Result<std::vector<FileEntry>> remote_list_file_entries(const RemoteHandle& folder, const CancelFlag& cancel) {
    return list_entries(folder, cancel);
}

Result<std::vector<FileEntry>> remote_list_folder(std::string_view location, const CancelFlag& cancel, bool refresh) {
    auto handle = remote_open(location);
    if (!handle) return std::move(handle).take_error();
    LockedListingCache* cached = handle->session ? handle->session->listing_cache() : nullptr;
    if (!cached) return list_entries(*handle, cancel);

    // The ticket ties the later complete() to this begin(). The mutex is held for each of the two
    // steps but not for the listing between them, so a slow server does not block other users of
    // the cache.
    FtpListingTicket ticket = 0;
    {
        std::lock_guard lock(cached->mutex);
        // A refresh skips only the lookup; its result is still stored below for later calls.
        if (!refresh) {
            if (SharedEntries hit = cached->cache.get(handle->path)) return *hit;
        }
        ticket = cached->cache.begin(handle->path);
    }
    auto listed = list_entries(*handle, cancel);
    if (!listed) return listed;
    // A listing can succeed although the flag was set meanwhile; it is dropped here, before it
    // could reach the cache.
    if (cancel.is_cancelled()) return cancelled_error();
    auto shared = std::make_shared<const std::vector<FileEntry>>(std::move(listed).value());
    {
        std::lock_guard lock(cached->mutex);
        cached->cache.complete(ticket, shared);
    }
    return *shared;
}

std::optional<Message> remote_check_folder(std::string_view location) {
    const std::string shown = remote_display_url(location).value_or(to_valid_utf8(location));
    auto handle = remote_open(location);
    if (!handle) return handle.error().message;
    // A cached listing already proves that the path is a folder, which saves asking the server.
    if (LockedListingCache* cached = handle->session ? handle->session->listing_cache() : nullptr) {
        std::lock_guard lock(cached->mutex);
        if (cached->cache.get(handle->path)) return std::nullopt;
    }
    auto found = remote_client_for(handle->kind).metadata(*handle);
    if (!found) return msg("{}: {}", Message::outside(shown), found.error().message);
    if (!found.value()) return msg("{}: folder not found", shown);
    if (found.value()->is_dir) return std::nullopt;
    return msg("{}: not a folder", shown);
}

// Walks the tree with a stack of its own instead of recursion, so deep nesting does not use up the
// call stack. A folder holding a 10-byte file, a link and an unreadable subfolder gives 10 bytes
// and 2 skipped.
std::optional<FolderSize> remote_folder_size(std::string_view location, const CancelFlag& cancel) {
    auto opened = remote_open(location);
    if (!opened) return FolderSize{0, 1};
    const RemoteClient& client = remote_client_for(opened->kind);
    FolderSize total;
    // Only the starting point is examined; folders met in a listing are known
    // to be folders already, so each one costs its own listing and nothing more.
    auto first = client.metadata_of_link(*opened);
    // Checked before the result, so that a cancelled query gives nothing rather than one skipped
    // item.
    if (cancel.is_cancelled()) return std::nullopt;
    if (!first || !first.value() || first.value()->is_link) return FolderSize{0, 1};
    if (!first.value()->is_dir) return FolderSize{first.value()->size, 0};

    std::vector<RemoteHandle> folders{std::move(opened).value()};
    while (!folders.empty()) {
        if (cancel.is_cancelled()) return std::nullopt;
        RemoteHandle folder = std::move(folders.back());
        folders.pop_back();
        auto listed = remote_list(folder, cancel);
        // One unreadable folder costs one skip and the walk goes on; only cancelling ends it
        // early.
        if (!listed) {
            if (listed.error().is_cancelled()) return std::nullopt;
            total.skipped = saturating_add(total.skipped, 1);
            continue;
        }
        total.skipped = saturating_add(total.skipped, listed->skipped_names);
        for (const RemoteEntry& e : listed->entries) {
            if (e.info.is_link) {
                total.skipped = saturating_add(total.skipped, 1);
            } else if (e.info.is_dir) {
                folders.push_back(remote_child(folder, e.name));
            } else {
                total.bytes = saturating_add(total.bytes, e.info.size);
            }
        }
    }
    return total;
}

std::optional<VolumeSpace> remote_free_space(std::string_view location) {
    auto handle = remote_open(location);
    if (!handle) return std::nullopt;
    return remote_client_for(handle->kind).free_space(*handle);
}

// For "/a/b" this looks up "/a", then "/a/b", making whichever is missing, parents first. The path
// "/" has only empty parts and succeeds without asking the server. After a failure, the folders
// already made stay.
Status remote_create_dir_all(const RemoteHandle& folder) {
    const RemoteClient& client = remote_client_for(folder.kind);
    RemoteHandle prefix = folder;
    prefix.path.clear();
    std::string_view rest = folder.path;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('/');
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        prefix.path += '/';
        prefix.path += part;
        auto found = client.metadata(prefix);
        if (!found) return std::move(found).take_error();
        if (!found.value()) {
            if (Status made = client.make_dir(prefix); !made) return made;
        } else if (!found.value()->is_dir) {
            // A file in the way stops the walk, and the error carries the prefix where it was met,
            // not the whole path asked for.
            return Error(ErrorKind::AlreadyExists, prefix.path);
        }
    }
    return {};
}

}  // namespace varnwick
