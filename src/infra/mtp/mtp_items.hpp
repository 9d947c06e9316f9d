#pragma once
// Folders and files on an MTP device, addressed by path: "/" is the device,
// the first part names a storage, the rest runs through its folders. Every
// operation finds its path again (from the path cache when it can) on the
// device's thread. MTP lets one folder hold two items of the same name; a
// listing reaches the later ones by an address that carries the object id,
// so an operation never takes one of them for another.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/fs_provider.hpp"
#include "infra/mtp/mtp_backend.hpp"
#include "infra/mtp/mtp_id_cache.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// The path component of an item whose name an earlier item of its folder
// already answers to: "a.jpg (#4711)".
std::string mtp_id_address(std::string_view name, std::uint32_t id);

// (parent, name): the text before the last "/" ("/" for the first) and after it.
std::pair<std::string, std::string> mtp_split_parent(std::string_view path);

// "{url}{path}", NotFound: a path that does not exist.
Error mtp_missing_error(const RemoteServer& server, std::string_view path);
// PermissionDenied: the device root holds storages only.
Error mtp_device_root_error();

RemoteMetadata mtp_metadata(const RemoteServer& server, std::string_view path);
Result<RemoteListing> mtp_list(const RemoteServer& server, std::string_view folder, const CancelFlag& cancel);
// Of the storage that holds the path; of the first storage for the device root.
std::optional<VolumeSpace> mtp_free_space(const RemoteServer& server, std::string_view path);

// A new folder; AlreadyExists when its folder holds an item of that name.
Status mtp_make_dir(const RemoteServer& server, std::string_view path);
// Removes a file; a folder only when it is empty (DirectoryNotEmpty), so a
// move that left items behind never takes them with their folder.
Status mtp_remove(const RemoteServer& server, std::string_view path, bool folder);
// A rename within a folder, a move (with the new name) into another one of
// the same device. Never replaces: an existing target is AlreadyExists.
Status mtp_rename(const RemoteServer& server, std::string_view from, std::string_view to);
// Sends the local file into the folder under `name`. An item of that name is
// refused unless `replace`; then the old file goes only after the new one
// is complete. A failed send leaves no part of the new file behind.
Status mtp_upload(const RemoteServer& server, std::string_view folder, std::string_view name,
                  const std::string& local_file, bool replace);

// What a read of a device file needs: where it is and how large.
struct MtpFileRef {
    MtpRef ref;
    std::uint64_t size = 0;
};
// The file at the path; IsADirectory for a folder.
Result<MtpFileRef> mtp_resolve_file(const RemoteServer& server, std::string_view path);

}  // namespace varnwick
