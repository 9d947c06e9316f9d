#pragma once
// Operations on one path of an FTP server: what is there, and making,
// removing and renaming. Each change drops the cached listings it makes
// stale, whether the server carried it out or not. Changes are never sent
// twice: a lost reply may hide a change that was made.
#include <optional>

#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

// Found, not found (nothing), or an error. Only the server's refusals mean
// "not found"; a broken connection is an error, so a caller never takes a
// file that exists for one that does not.
RemoteMetadata ftp_metadata(const RemoteHandle& item);
// The entry whose name matches with ASCII letters in any case; two such
// names are ambiguous ("Ambiguous FTP filename").
RemoteMetadata ftp_find_entry(const RemoteHandle& item);

Status ftp_make_dir(const RemoteHandle& folder);
Status ftp_remove_dir(const RemoteHandle& folder);  // the folder must be empty
Status ftp_remove_file(const RemoteHandle& file);
Status ftp_rename(const RemoteHandle& from, const RemoteHandle& to);
// The same only while no file has the target's name (most servers' RNTO
// replaces one): AlreadyExists, "“{name}” already exists", when one has.
// A server that knows no SIZE cannot be asked, and renames as is.
Status ftp_rename_to_free_name(const RemoteHandle& from, const RemoteHandle& to);
// An empty file; AlreadyExists, "The file already exists", when the name is taken.
Status ftp_create_empty_file(const RemoteHandle& file);

// The same for the disk-image editor, which checks results itself: a failed
// login is an Other error instead of NotConnected.
Status ftp_path_make_dir(const RemoteHandle& folder);
Status ftp_path_remove_dir(const RemoteHandle& folder);
Status ftp_path_remove_file(const RemoteHandle& file);
Status ftp_path_rename(const RemoteHandle& from, const RemoteHandle& to);

}  // namespace varnwick
