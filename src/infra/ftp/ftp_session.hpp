#pragma once
// The FTP and FTPS sessions of the process. A connected server has one
// FtpSession in a process-wide map; every listing, query and change on it
// runs on the session's one control connection, one at a time, and logs in
// again by itself after the connection broke. Transfers log in on
// connections of their own. Everything here blocks: call it from workers,
// never from the interface thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"
#include "infra/ftp/ftp_connection.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

class UltimateClient;  // the HTTP client of a C64 Ultimate that serves this FTP server

class FtpSession final : public RemoteSession {
public:
    FtpSession(RemoteServer server, std::optional<std::string> password, bool uses_mlsd,
               std::unique_ptr<FtpConnection> control);
    ~FtpSession() override;  // wipes the password from memory
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    const RemoteServer& server() const { return server_; }
    const std::optional<std::string>& password() const { return password_; }
    // The server announced MLST: listings use MLSD, else LIST.
    bool uses_mlsd() const { return uses_mlsd_; }
    LockedListingCache* listing_cache() override { return &cache_; }

    // The control connection; empty after a broken connection or a
    // disconnect until the next operation logs in again.
    std::mutex control_mutex;
    std::unique_ptr<FtpConnection> control;

    // Whether the server's reply to RETR tells the file's size (-1: not yet
    // seen); while it does not, a download asks SIZE first.
    std::atomic<int> retr_tells_size{-1};

    // The server refused a transfer its own connection for the number of
    // connections (one per address, as some devices allow): transfers then
    // go over the control connection, one at a time, without asking again.
    std::atomic<bool> transfers_on_control{false};

    std::mutex ultimate_mutex;
    std::shared_ptr<UltimateClient> ultimate;

    // Transfer connections stay logged in after a finished transfer for the
    // next one: a new login costs the server a process, which dominates a
    // folder of small files.
    std::unique_ptr<FtpConnection> take_idle_transfer();
    void keep_idle_transfer(std::unique_ptr<FtpConnection> connection);
    // Ends the kept connections with QUIT.
    void drop_idle_transfers();

private:
    std::mutex idle_mutex_;
    std::vector<std::unique_ptr<FtpConnection>> idle_;

    const RemoteServer server_;
    std::optional<std::string> password_;
    const bool uses_mlsd_;
    LockedListingCache cache_;
};

using FtpSessionPtr = std::shared_ptr<FtpSession>;

// Opens and prepares one control connection: every resolved address in
// turn, greeting, TLS for FTPS, USER/PASS, TYPE I, OPTS UTF8 ON.
Result<std::unique_ptr<FtpConnection>, RemoteConnectError> ftp_login(const RemoteServer& server,
                                                                     const std::optional<std::string>& password);

// Logs in, registers the server's session (replacing an older one) and
// gives the location of the start folder.
Result<Location, RemoteConnectError> ftp_connect(const RemoteServer& server,
                                                 const std::optional<std::string>& password);

Result<FtpSessionPtr> ftp_session_get(const RemoteServer& server);
Result<RemoteHandle> ftp_handle_for(const RemoteServer& server, const std::string& path);
bool ftp_is_connected(const RemoteServer& server);
// Unregisters the session and ends its connection with QUIT. Holders of the
// session keep it; their next operation logs in again.
void ftp_disconnect(const RemoteServer& server);
// The session an FTP handle holds; NotConnected when it holds none.
Result<FtpSessionPtr> ftp_session_of(const RemoteHandle& handle);
// The session registered for the server now, if any.
FtpSessionPtr ftp_registered_session(const RemoteServer& server);

// A C64 Ultimate's client rides on the plain FTP session of the device.
Result<std::shared_ptr<UltimateClient>> ftp_attach_ultimate(const RemoteServer& server,
                                                            std::shared_ptr<UltimateClient> client);
bool ftp_has_ultimate(const RemoteServer& server);
// The client of the handle's session while that session is still the
// registered one.
std::shared_ptr<UltimateClient> ftp_ultimate_client(const RemoteHandle& handle);

// A new control connection for one transfer, with the session's login;
// TooManyOpen when the server has no room for another connection.
Result<std::unique_ptr<FtpConnection>> ftp_transfer_login(const RemoteHandle& handle);

// A command's failure with what the session needs to know of it.
struct FtpOpError {
    Error error;           // as callers see it (see ftp_error_to_io)
    bool refused = false;  // the server answered and said no
};

enum class SessionAttempts : unsigned char {
    RetryOnce,  // reads: a broken connection is rebuilt and the command sent again
    NoRetry,    // changes: never sent twice, since a lost reply may hide a done change
    OnceOnly,   // as NoRetry, and a failed login is an Other error, not NotConnected
};

using SessionCommand = std::function<FtpResult<Done>(FtpConnection&)>;

// Runs a command on the session's control connection under its lock,
// logging in when there is no connection. A broken connection is dropped
// (without QUIT) and the session's listing cache emptied; then the command
// is tried once more on a new connection when `attempts` allows it.
// Before a command that is not retried, a connection the server seems to
// have left is replaced first.
Result<Done, FtpOpError> ftp_session_run(FtpSession& session, const SessionCommand& command,
                                         SessionAttempts attempts = SessionAttempts::RetryOnce);

}  // namespace varnwick
