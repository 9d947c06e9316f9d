#pragma once
// Folder listings of an FTP server as RemoteEntry items: MLSD when the
// server announced MLST, else LIST; links are resolved to folder or file by
// trying to enter them.
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/remote_entry.hpp"

namespace varnwick {

// One listing command under the session's lock (with its one retry).
Result<std::vector<RemoteEntry>, FtpOpError> ftp_fetch_listing(FtpSession& session, const std::string& folder);
Result<std::vector<RemoteEntry>> ftp_read_listing(FtpSession& session, const std::string& folder);

// The listing with each link's is_dir found by entering it; the cancel flag
// is tested between links and ends the listing with an interrupted error.
Result<std::vector<RemoteEntry>> ftp_list_entries(const RemoteHandle& folder, const CancelFlag& cancel);

}  // namespace varnwick
