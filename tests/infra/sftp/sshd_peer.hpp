#pragma once
// A real OpenSSH server for the tests, on 127.0.0.1 with a free port, its own
// host key and configuration under a temporary folder, stopped by PID. HOME
// points into that folder while the fixture lives, so known_hosts and the
// default keys are the test's own. As root a throw-away user with a password
// is added for password and keyboard-interactive logins, and removed again.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"
#include "infra/ftp/ftp_peers.hpp"

namespace varnwick::testing {

struct SshdOptions {
    bool password_logins = false;         // a throw-away user; needs root
    bool password_method = true;          // off: only keyboard-interactive takes the password
    std::optional<long> file_size_limit;  // sftp-server under "ulimit -f" (512-byte blocks)
    std::optional<int> open_files_limit;  // sftp-server under "ulimit -n": about this less 3 handles
    std::string denied_requests;          // sftp-server -P, for example "rename,posix-rename"
};

class Sshd {
public:
    explicit Sshd(SshdOptions options = {});
    ~Sshd();
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    bool available() const { return process_.pid() > 0; }
    const std::string& why_not() const { return why_not_; }

    // The user running the tests, logging in with the key `client_key`. An
    // unprivileged sshd serves only the user that runs it.
    RemoteServer key_server() const { return RemoteServer{key_user_, "127.0.0.1", port_, RemoteProtocol::Sftp}; }
    RemoteServer password_server() const { return RemoteServer{user_, "127.0.0.1", port_, RemoteProtocol::Sftp}; }
    static constexpr const char* kPassword = "S3cret pass";

    std::uint16_t port() const { return port_; }
    const std::string& folder() const { return folder_; }  // the temporary folder
    const std::string& files() const { return files_; }    // a folder for the test's files
    const std::string& home() const { return home_; }      // HOME of the test
    const std::string& client_key() const { return client_key_; }
    std::string host_key_pub() const { return folder_ + "/host_ed25519.pub"; }
    std::string known_hosts() const { return home_ + "/.ssh/known_hosts"; }
    // Replaces the host key by a new one and restarts the server.
    void regenerate_host_key();
    // The processes serving connections (not the listening daemon).
    std::vector<pid_t> session_pids() const;
    void kill_sessions() { process_.kill_sessions(); }
    std::string log() const;
    // Stops the listening server and its sessions; start brings it back on the same port.
    void stop() { process_.stop(); }
    void start();

private:
    SshdOptions options_;
    std::string folder_, files_, home_, client_key_, config_, user_, key_user_;
    std::uint16_t port_ = 0;
    std::optional<std::string> saved_home_;
    std::string why_not_;
    ServerProcess process_;
};

}  // namespace varnwick::testing
