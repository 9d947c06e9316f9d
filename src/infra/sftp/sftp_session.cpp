#include "infra/sftp/sftp_session.hpp"

namespace varnwick {

SftpResult<bool> SftpSession::check_handle_room(std::string_view text) const {
    if (limits && limits->max_open_handles && channel_->open_handles.load() >= *limits->max_open_handles) {
        return SftpError::limit(std::string(text));
    }
    return true;
}

SftpSession& sftp_session_of(const RemoteHandle& handle) { return static_cast<SftpSession&>(*handle.session); }

}  // namespace varnwick
