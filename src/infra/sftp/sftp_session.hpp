#pragma once
// One open SFTP connection: the request engine on its channel, what the
// server announced, and the start folder. Shared by the registry, every
// handle of the server and every operation in progress; the last holder's
// release ends the connection (without a disconnect message).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "infra/remote/remote_handle.hpp"
#include "infra/sftp/sftp_channel.hpp"

namespace varnwick {

struct SftpExtensionFlags {
    bool hardlink = false;
    bool posix_rename = false;
    bool fsync = false;
    bool statvfs = false;
    bool expand_path = false;
};

// What "limits@openssh.com" told; a 0 of the server leaves a field empty.
struct SftpServerLimits {
    std::optional<std::uint64_t> max_packet_len;
    std::optional<std::uint64_t> max_read_len;
    std::optional<std::uint64_t> max_write_len;
    std::optional<std::uint64_t> max_open_handles;
};

inline constexpr std::size_t kSftpPacketLimit = 262'144;
inline constexpr std::size_t kSftpWriteCeiling = 32'768;
inline constexpr std::size_t kSftpRequestsInFlight = 16;

class SftpSession final : public RemoteSession {
public:
    explicit SftpSession(std::shared_ptr<SftpChannel> channel) : channel_(std::move(channel)) {}
    ~SftpSession() override { channel_->close(false); }
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    SftpChannel& channel() const { return *channel_; }
    const std::shared_ptr<SftpChannel>& shared_channel() const { return channel_; }
    bool alive() const { return channel_->alive(); }

    std::string start_path = "/";
    SftpExtensionFlags extensions;
    std::optional<SftpServerLimits> limits;
    std::size_t packet_limit = kSftpPacketLimit;

    // Takes one of the server's handles for an OPEN or OPENDIR about to be
    // sent: fails with the limit error (`text`) when the server's maximum is
    // reached by the handles open and the openings under way together, so
    // that threads opening at once never ask for more than the server has.
    // The slot goes back with give_back_handle once the opening failed or
    // the handle's CLOSE was sent.
    SftpResult<bool> take_handle(std::string_view text) const;
    void give_back_handle() const;

private:
    std::shared_ptr<SftpChannel> channel_;
};

using SftpSessionPtr = std::shared_ptr<SftpSession>;

// The session an SFTP handle holds.
SftpSession& sftp_session_of(const RemoteHandle& handle);

}  // namespace varnwick
