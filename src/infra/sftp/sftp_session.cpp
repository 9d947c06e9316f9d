/*
 * Counts a channel's open handles in an atomic shared by its users, and recovers the SFTP session
 * from a general remote handle.
 */
#include "infra/sftp/sftp_session.hpp"

namespace varnwick {

SftpResult<bool> SftpSession::take_handle(std::string_view text) const {
    std::atomic<std::uint32_t>& open = channel_->open_handles;
    std::uint32_t now = open.load();
    // A failed exchange reloads `now`, so the limit is tested again against the count another
    // thread just changed.
    do {
        if (limits && limits->max_open_handles && now >= *limits->max_open_handles) {
            return SftpError::limit(Message::outside(std::string(text)));
        }
    } while (!open.compare_exchange_weak(now, now + 1));
    return true;
}

void SftpSession::give_back_handle() const { channel_->open_handles.fetch_sub(1); }

// The cast is unchecked: the handle must hold a non-null SFTP session.
SftpSession& sftp_session_of(const RemoteHandle& handle) { return static_cast<SftpSession&>(*handle.session); }

}  // namespace varnwick
