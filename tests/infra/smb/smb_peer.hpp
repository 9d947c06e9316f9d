#pragma once
// A real smbd on 127.0.0.1 with a free port and a private configuration
// under the test's temporary folder: a disk share "photos", a hidden disk
// share "adm$", a printer, and "limited" (the photos again) that takes one
// connection at a time. samba-dcerpcd (which answers the share list)
// is started here too, so that every process is known and stopped by PID.
// The user "root" logs in with the password "sambapw".
#include <cstdint>
#include <string>

#include "infra/ftp/ftp_peers.hpp"

namespace varnwick::testing {

class SmbPeer {
public:
    explicit SmbPeer(const std::string& work_folder);
    ~SmbPeer();

    bool available() const { return ready_; }
    std::uint16_t port() const { return port_; }
    const std::string& photos() const { return photos_; }
    const std::string& config() const { return config_; }
    // Ends the smbd processes that serve clients (a dropped connection),
    // leaving the daemon and its helpers.
    void kill_sessions();
    // What `smbclient -L //127.0.0.1 -g` prints for this server.
    std::string smbclient_list() const;

private:
    std::string photos_, config_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    ServerProcess smbd_, rpc_;
};

inline constexpr const char* kSmbUser = "root";
inline constexpr const char* kSmbPassword = "sambapw";

}  // namespace varnwick::testing
