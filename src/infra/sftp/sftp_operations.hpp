#pragma once
// The SFTP operations behind an SFTP folder: attributes, listings, folder
// changes and free space. Each blocks its calling thread (never a
// "varnwick-ssh" thread) until the server answered or the request timed out.
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/fs_provider.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/sftp/sftp_session.hpp"

namespace varnwick {

SftpResult<SftpAttributes> sftp_stat(SftpSession& session, const std::string& path);
// The entry data of attributes; `link` marks a link described by its target.
RemoteEntryInfo sftp_entry_info(const SftpAttributes& attributes, bool link);

// Links are followed by the server; nothing when the path does not exist.
RemoteMetadata sftp_metadata(const RemoteHandle& item);
// A link is marked and described by its target where that can be read.
RemoteMetadata sftp_metadata_follow(const RemoteHandle& item);
// The folder's items in the server's order; links are described by their
// targets, asked for all at once.
Result<std::vector<RemoteEntry>> sftp_list(const RemoteHandle& folder, const CancelFlag& cancel);

Status sftp_make_dir(const RemoteHandle& folder);
Status sftp_remove_dir(const RemoteHandle& folder);
Status sftp_remove_file(const RemoteHandle& file);
Status sftp_rename(const RemoteHandle& from, const RemoteHandle& to);

// Total and free bytes of the volume ("statvfs@openssh.com"); nothing when
// the server does not offer it or any step fails.
std::optional<VolumeSpace> sftp_free_space(const RemoteHandle& folder);
// f_blocks × f_frsize and f_bavail × f_frsize, saturating at 2^64 − 1.
VolumeSpace sftp_volume_space(std::uint64_t fragment_size, std::uint64_t blocks, std::uint64_t available);

// Closes a handle of the server; its slot is free once CLOSE is sent.
SftpResult<bool> sftp_close_handle(SftpSession& session, const std::string& handle);
// Sends the close and leaves its answer unread.
void sftp_close_handle_unanswered(SftpSession& session, const std::string& handle);

}  // namespace varnwick
