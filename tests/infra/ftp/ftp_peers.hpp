#pragma once
// Real FTP servers for the tests, started under the test's temporary folder
// on 127.0.0.1 with free ports and private configuration: vsftpd (plain and
// FTPS) and pure-ftpd (which lists with MLSD). Each is stopped by PID, with
// the processes it forked for its connections, when the fixture goes away.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"

namespace varnwick::testing {

// Runs a program to its end; its standard output. `status` gets the exit code.
std::string run_output(const std::vector<std::string>& argv, int* status = nullptr);
// The hash sha256sum prints for a file.
std::string sha256sum(const std::string& path);
// A file of `size` pseudo-random bytes.
void write_random_file(const std::string& path, std::size_t size, unsigned seed);

std::uint16_t free_port();

// A daemon started by a test; stopped by PID with its descendants.
class ServerProcess {
public:
    ServerProcess() = default;
    // Output and errors go to `output_file`.
    void start(const std::vector<std::string>& argv, const std::string& output_file);
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Ends the processes the daemon forked (its sessions), leaving the daemon.
    void kill_sessions();
    void stop();

private:
    pid_t pid_ = -1;
};

bool wait_for_port(std::uint16_t port);

// A private certificate authority with a server certificate for localhost
// and 127.0.0.1, and one for another host name.
struct TestCertificates {
    explicit TestCertificates(const std::string& folder);
    std::string ca_file;
    std::string cert_file, key_file;
    std::string other_cert_file, other_key_file;
};

// Trusts a CA file through SSL_CERT_FILE while it lives.
class TrustedCa {
public:
    explicit TrustedCa(const std::string& ca_file);
    ~TrustedCa();

private:
    std::optional<std::string> previous_;
};

struct VsftpdOptions {
    bool tls = false;
    bool certificate_for_other_name = false;
    // Uploads only: no rename, delete or overwrite (an "incoming" folder).
    bool upload_only = false;
    // How many connections one address may hold at once; 0: no limit.
    int connections_per_address = 0;
    // Commands the server refuses (vsftpd's cmds_denied), e.g. "RNFR,RNTO".
    std::string denied_commands = {};
    // With `tls`: TLS from the first byte (implicit FTPS), no greeting before it.
    bool implicit_tls = false;
};

// vsftpd serving `folder` as "/" to the anonymous user, with uploads,
// folder changes, and its protocol log.
class Vsftpd {
public:
    Vsftpd(const std::string& work_folder, VsftpdOptions options = {});
    ~Vsftpd();

    RemoteServer server(const std::string& host = "127.0.0.1") const;
    const std::string& root() const { return root_; }
    std::string log() const;
    // How many times the log shows the client sending this command.
    int logged(const std::string& verb) const;
    ServerProcess& process() { return process_; }
    const TestCertificates* certificates() const { return certs_ ? &*certs_ : nullptr; }

private:
    std::string root_, log_file_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
    std::optional<TestCertificates> certs_;
    ServerProcess process_;
};

// pure-ftpd with one virtual user ("bob", password "secret") whose home is
// served as "/". It needs root to switch to that user.
class PureFtpd {
public:
    explicit PureFtpd(const std::string& work_folder);
    ~PureFtpd();

    bool available() const { return process_.pid() > 0; }
    const std::string& why_not() const { return why_not_; }
    RemoteServer server() const { return RemoteServer{"bob", "127.0.0.1", port_, RemoteProtocol::Ftp}; }
    const std::string& root() const { return root_; }

private:
    std::string root_, why_not_;
    std::uint16_t port_ = 0;
    ServerProcess process_;
};

// The pure-ftpd binary, fetched with apt-get download and unpacked into a
// cache beside the test program on first use.
std::optional<std::string> pure_ftpd_binary(std::string& why_not);

}  // namespace varnwick::testing
