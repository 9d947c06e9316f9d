#pragma once
// D64 images on a C64 Ultimate's storage, rewritten over the device's FTP
// server. Every write goes through a staging folder beside the image: upload
// there and read it back, check the device's drives, move the old image
// aside, move the new one in, read it back at its place, clean up. Changes
// of a path (rename, delete, make folder) are never sent twice: when a reply
// is lost, reading the folder back decides whether the change was made. At
// every failure the old image is at its path or in the staging folder, and
// the message says which.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "domain/remote.hpp"
#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

class UltimateClient;

struct MountedImageEdit {
    RemoteHandle image;
    std::vector<std::uint8_t> snapshot;  // the whole image as read when the edit was opened
    // The session's client at opening; the edit is valid while the session
    // still carries this very object (a reconnect brings a new one).
    std::shared_ptr<UltimateClient> client;
};

struct MountedStaging {
    RemoteHandle folder;  // "vw-d64-{16 hex}" beside the target, one per target name
    RemoteHandle new_file;
    RemoteHandle backup;
};

// The parsed FTP location of a d64+ftp image that may be edited.
Result<RemoteLocation, Message> mounted_validate_location(const std::string& location);
Result<MountedImageEdit, Message> mounted_open_for_import(const std::string& location);
// An Interrupted error ("Cancelled") when cancelled before anything was
// published; otherwise the message names the image, or where its old bytes are.
Status mounted_publish_import(const MountedImageEdit& edit, const std::vector<std::uint8_t>& bytes,
                              JobProgress& progress);
// Places a new image in a folder of the device; the location of the new file.
Result<Location> mounted_create_blank_d64(const RemoteServer& server, const std::string& folder_path,
                                          const std::string& file_name, const std::vector<std::uint8_t>& bytes);

Result<std::vector<std::uint8_t>> mounted_require_regular_file(const RemoteHandle& handle);
Status mounted_verify_upload(const RemoteHandle& handle, const std::vector<std::uint8_t>& expected,
                             const Message& mismatch_text);
Status mounted_require_absent(const RemoteHandle& handle, const std::string& name_shown);
Status mounted_check_session(const MountedImageEdit& edit);
Result<MountedStaging, Message> mounted_stage_paths(const RemoteHandle& target);
Status mounted_remove_staging(const MountedStaging& staging);

// The staging folder's name for a target name: the same for names that
// differ only in ASCII letter case.
std::string mounted_staging_folder_name(std::string_view target_name);

}  // namespace varnwick
