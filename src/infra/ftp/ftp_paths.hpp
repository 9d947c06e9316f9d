#pragma once
// Paths on an FTP server ("/" or "/a/b", split and joined on "/" only),
// handles of children and parents, entering a folder, and dropping the
// cached listings a change makes stale.
#include <string>
#include <string_view>
#include <utility>

#include "infra/ftp/ftp_session.hpp"

namespace varnwick {

// (parent folder, name): "/a/b" → ("/a", "b"), "/a" → ("/", "a"), "/" → ("/", "").
std::pair<std::string, std::string> ftp_split_path(std::string_view path);
RemoteHandle ftp_child(const RemoteHandle& folder, std::string_view name);
RemoteHandle ftp_parent(const RemoteHandle& item);

// Whether CWD into the path succeeds; every failure is false.
bool ftp_change_dir(FtpSession& session, const std::string& path);
// As ftp_change_dir, but a failure other than the server's refusal is an error.
Result<bool> ftp_try_change_dir(FtpSession& session, const std::string& path);

// Drops the cached listings of the path's parent, the path and everything
// below it, on this session and on a newer session of the same server.
void ftp_invalidate_listing(FtpSession& session, std::string_view path);

}  // namespace varnwick
