/*
 * Keeps one map from server to login and session behind a single mutex and forms handles from it.
 * sftp_connect fills an entry only once a session has opened; sftp_handle_for reuses that session
 * while it is alive and otherwise opens another from the stored login. Sessions are opened with
 * the mutex released, so an entry can change or vanish meanwhile and is looked up again
 * afterwards. sftp_disconnect erases the entry, and handles are refused until sftp_connect
 * succeeds again.
 */
#include "infra/sftp/sftp_registry.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "infra/sftp/sftp_connect.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(60);

struct Registered {
    SftpLogin login;
    SftpSessionPtr session;
    // After a failed reconnect: no new attempt before `retry_at`; the last
    // failure is given instead. A refused login is never retried.
    std::optional<Message> last_failure;
    Clock::time_point retry_at{};
    Clock::duration pause = kFirstPause;
    bool login_refused = false;
};

std::mutex g_mutex;
std::map<RemoteServer, Registered> g_servers;

}  // namespace

Result<Location, RemoteConnectError> sftp_connect(const RemoteServer& server, SftpLogin login,
                                                  const std::optional<std::string>& accepted_fingerprint,
                                                  const CancelFlag& cancel) {
    auto opened = sftp_open_session(accepted_fingerprint, server, login, cancel);
    // A failed connect returns before the map is touched, so an earlier registration stays as it
    // was.
    if (!opened) return std::move(opened).take_error();
    SftpSessionPtr session = std::move(opened).value();
    // Needs start_path, so it must run before the session is moved into the entry.
    Location location = remote_url_with_path(server, session->start_path);
    std::lock_guard lock(g_mutex);
    Registered& r = g_servers[server];
    // Starting from a blank entry drops the failure, pause and refusal that earlier reconnects
    // left.
    r = Registered{};
    r.login = std::move(login);
    r.session = std::move(session);
    return location;
}

Result<RemoteHandle> sftp_handle_for(const RemoteServer& server, const std::string& path) {
    SftpLogin login;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_servers.find(server);
        if (it == g_servers.end()) return remote_not_connected_error(server);
        Registered& r = it->second;
        if (r.session && r.session->alive()) return RemoteHandle{RemoteKind::Sftp, server, path, r.session};
        // A refused login blocks whatever the time; other failures block only until retry_at.
        if (r.last_failure && (r.login_refused || Clock::now() < r.retry_at)) {
            return Error(ErrorKind::NotConnected, *r.last_failure);
        }
        // Copied because the entry may be erased once the lock is released.
        login = r.login;
    }
    auto opened = sftp_open_session(std::nullopt, server, login);
    std::lock_guard lock(g_mutex);
    auto it = g_servers.find(server);
    if (!opened) {
        Message text = connect_error_text(opened.error());
        if (it != g_servers.end()) {
            Registered& r = it->second;
            r.last_failure = text;
            r.login_refused = std::holds_alternative<AuthFailed>(opened.error());
            r.retry_at = Clock::now() + r.pause;
            // The pause doubles after it is used: failures in a row wait 1, 2, 4, 8, 16, 32 and
            // then 60 seconds, as 64 is capped.
            r.pause = std::min<Clock::duration>(r.pause * 2, kLongestPause);
        }
        return Error(ErrorKind::NotConnected, text);
    }
    SftpSessionPtr session = std::move(opened).value();
    // A disconnect while this reconnect ran wins: the session serves this
    // handle only and the server stays forgotten.
    if (it != g_servers.end()) {
        it->second.session = session;
        it->second.last_failure.reset();
        it->second.pause = kFirstPause;
    }
    return RemoteHandle{RemoteKind::Sftp, server, path, std::move(session)};
}

// Tells whether the server is registered; one whose connection has died still counts until it is
// disconnected.
bool sftp_is_connected(const RemoteServer& server) {
    std::lock_guard lock(g_mutex);
    return g_servers.count(server) != 0;
}

SftpSessionPtr sftp_registered_session(const RemoteServer& server) {
    std::lock_guard lock(g_mutex);
    auto it = g_servers.find(server);
    return it == g_servers.end() ? nullptr : it->second.session;
}

void sftp_disconnect(const RemoteServer& server) {
    SftpSessionPtr session;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_servers.find(server);
        if (it == g_servers.end()) return;
        // Moved out so that closing the channel happens after the mutex is released.
        session = std::move(it->second.session);
        g_servers.erase(it);
    }
    if (session) session->channel().close(true);
}

}  // namespace varnwick
