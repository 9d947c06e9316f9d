/*
 * Logs in to servers, keeps the registered session of each in a process-wide map, and runs
 * commands on its control connection. ftp_connect logs in, asks for the start folder and the
 * features, and only then registers the session; handles share ownership, so a replaced or removed
 * session lives until its last holder lets go. ftp_session_run works under control_mutex and logs
 * in again with the kept password when the connection is missing. The map, the listing cache, the
 * idle transfer connections and the attached client have mutexes of their own.
 */
#include "infra/ftp/ftp_session.hpp"

#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

// The mutex guards the map itself, not the sessions in it. It is held for lookups and replacements
// only, not during network traffic, so a slow server does not hold up work on others.
struct SessionMap {
    std::mutex mutex;
    std::unordered_map<RemoteServer, FtpSessionPtr, RemoteServerHash> sessions;
};

// Never destroyed: workers may still use sessions while the process ends.
SessionMap& session_map() {
    static auto* map = new SessionMap;
    return *map;
}

RemoteConnectError other(Message text) { return OtherConnectError{std::move(text)}; }

Message with_host(const RemoteServer& server, Message text) {
    return msg("{}: {}", server.host, std::move(text));
}

Message does_not_respond(const RemoteServer& server) { return msg("{}: the server does not respond", server.host); }

Message answers_too_slowly(const RemoteServer& server) {
    return msg("{}: the server answers too slowly", server.host);
}

// A time-out while logging in or setting up: silence, or a reply that kept
// coming too slowly.
Message timed_out_text(const RemoteServer& server, const FtpError& e) {
    return e.reply_begun ? answers_too_slowly(server) : does_not_respond(server);
}

Message implicit_tls_text(const RemoteServer& server) {
    return msg(
        "{}: the server expects TLS from the first byte (implicit FTPS), which is not supported: connect with FTPS "
        "to its port for explicit TLS (usually 21)",
        server.host);
}

// How long a server may keep silent before it is asked whether it waits for
// a TLS hello, and how long that question may take.
constexpr std::chrono::milliseconds kTlsProbeAfter{1000};
constexpr std::chrono::milliseconds kTlsProbeWait{3000};

bool is_timeout(const FtpError& e) {
    return e.failure == FtpFailure::Connection && e.error.kind == ErrorKind::TimedOut;
}

// A resolver's failure without words of its own.
bool says_nothing(const Message& m) {
    // A message with no parts at all also counts as saying nothing, because all_of is true for an
    // empty range.
    return std::all_of(m.parts().begin(), m.parts().end(),
                       [](const message_detail::Part& p) { return p.outside && p.words.empty(); });
}

// The first address that accepts, in the resolver's order.
Result<platform::TcpSocket, RemoteConnectError> connect_to(const RemoteServer& server) {
    auto addresses = platform::resolve_host(server.host, server.port);
    if (!addresses) {
        const Error& e = addresses.error();
        if (e.kind == ErrorKind::NotFound && says_nothing(e.message)) {
            return other(msg("{}: address not found", server.host));
        }
        return other(with_host(server, e.message));
    }
    std::optional<Error> last_failure;
    // Stays true until an address fails in some other way. If one address refuses and the next
    // times out, the flag is false and the last failure's text is shown. With an empty address
    // list it stays true, so last_failure is read only when it has been set.
    bool only_time_outs = true;
    for (const platform::SocketAddress& address : *addresses) {
        // Each address gets the full connect time-out, so a host with several silent addresses
        // takes that many times as long to fail.
        auto sock = platform::TcpSocket::connect(address, ftp_timeouts().connect);
        if (sock) return std::move(sock).value();
        only_time_outs = only_time_outs && sock.error().kind == ErrorKind::TimedOut;
        last_failure = std::move(sock).take_error();
    }
    if (only_time_outs) return other(does_not_respond(server));
    return other(with_host(server, last_failure->message));
}

// USER, and PASS when the server asks for it.
Result<Done, RemoteConnectError> log_in(FtpConnection& conn, const RemoteServer& server,
                                        const std::optional<std::string>& password) {
    const auto refused = [](const FtpReply& reply) -> Result<Done, RemoteConnectError> {
        // 331 can arrive here only as the answer to PASS, as after USER it leads on to the
        // password. These codes become AuthFailed, which callers can tell from other connect
        // errors; the rest keep a message made from the reply.
        if (reply.code == 331 || reply.code == 332 || reply.code == 530) return RemoteConnectError{AuthFailed{}};
        return other(ftp_error_to_io(ftp_refusal(reply)).message);
    };
    auto user = conn.command("USER " + server.user);
    if (!user) return other(ftp_error_to_io(user.error()).message);
    // A 2xx reply to USER means the server wants no password, so PASS is not sent.
    if (user->code / 100 == 2) return Done{};
    if (user->code != 331) return refused(*user);
    // Without a stored password PASS still goes out, with an empty argument, because the server
    // has asked for one.
    auto pass = conn.command("PASS " + password.value_or(std::string()));
    if (!pass) return other(ftp_error_to_io(pass.error()).message);
    if (pass->code / 100 == 2) return Done{};
    return refused(*pass);
}

// The folder a PWD reply names: the text between the first quote and its
// closing quote, with doubled quotes standing for one.
std::optional<std::string> pwd_folder(std::string_view text) {
    // For the text 257 "/a""b" the result is /a"b: the doubled quote adds one quote and skips a
    // character, and the single one ends the name. A name that is never closed gives nothing.
    const auto open = text.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string out;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            return out;
        }
    }
    return std::nullopt;
}

// Whether a FEAT reply lists the feature keyword (its lines between the first and last).
bool feature_listed(const FtpReply& reply, std::string_view keyword) {
    // Starting at the first line end skips the opening line. In "211-Features", " MLST
    // type*;size*;", "211 End" the middle line is trimmed and cut at its first blank, leaving
    // "MLST" to compare. A one-line reply has no line end and lists nothing.
    std::size_t pos = reply.text.find('\n');
    while (pos != std::string::npos) {
        const std::size_t end = reply.text.find('\n', pos + 1);
        if (end == std::string::npos) break;  // the closing line
        std::string_view line = trim_unicode_space(std::string_view(reply.text).substr(pos + 1, end - pos - 1));
        if (ascii_equal_ignore_case(line.substr(0, line.find(' ')), keyword)) return true;
        pos = end;
    }
    return false;
}

// The caller must hold control_mutex, as ftp_session_run does. The cached listings go too, so that
// after the next login folders are read afresh.
void drop_connection(FtpSession& session) {
    session.control.reset();  // no QUIT: the connection is gone or useless
    LockedListingCache* cached = session.listing_cache();
    std::lock_guard lock(cached->mutex);
    cached->cache.clear();
}

}  // namespace

FtpSession::FtpSession(RemoteServer server, std::optional<std::string> password, bool uses_mlsd,
                       std::unique_ptr<FtpConnection> control_connection)
    : control(std::move(control_connection)),
      server_(std::move(server)),
      password_(std::move(password)),
      uses_mlsd_(uses_mlsd) {}

FtpSession::~FtpSession() {
    // explicit_bzero is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (password_ && !password_->empty()) ::explicit_bzero(password_->data(), password_->size());
}

// Hands over ownership of the connection kept last, or nullptr when none is usable. Those that may
// have been closed by the server are dropped on the way, so the caller does not start a transfer
// on one.
std::unique_ptr<FtpConnection> FtpSession::take_idle_transfer() {
    std::lock_guard lock(idle_mutex_);
    while (!idle_.empty()) {
        std::unique_ptr<FtpConnection> c = std::move(idle_.back());
        idle_.pop_back();
        if (!c->may_be_gone()) return c;
        c->close();
    }
    return nullptr;
}

// Takes ownership either way. With two connections already kept, a third is ended instead, after
// the lock is released so that other threads need not wait for its QUIT.
void FtpSession::keep_idle_transfer(std::unique_ptr<FtpConnection> connection) {
    constexpr std::size_t kKept = 2;
    std::unique_lock lock(idle_mutex_);
    if (idle_.size() < kKept) {
        idle_.push_back(std::move(connection));
        return;
    }
    lock.unlock();
    connection->quit();
}

void FtpSession::drop_idle_transfers() {
    std::vector<std::unique_ptr<FtpConnection>> kept;
    {
        std::lock_guard lock(idle_mutex_);
        // The list is swapped out under the lock and the connections are ended outside it, so
        // other threads can use the idle list meanwhile.
        kept.swap(idle_);
    }
    for (auto& c : kept) c->quit();
}

// Gives a logged-in connection set to binary transfers, owned by the caller; the session map is
// not touched. First connects, new logins of a session and transfer connections all come through
// here, so a setting needed on every connection belongs here.
Result<std::unique_ptr<FtpConnection>, RemoteConnectError> ftp_login(const RemoteServer& server,
                                                                     const std::optional<std::string>& password) {
    auto sock = connect_to(server);
    if (!sock) return std::move(sock).take_error();
    auto conn = std::make_unique<FtpConnection>(FtpChannel(std::move(sock).value()), server.host);
    // Logging in is part of connecting: every reply of it is waited for as
    // long as the connect time-out, and a silent server fails the login.
    conn->set_reply_timeout(ftp_timeouts().connect);
    const auto failed = [&](const FtpError& e) -> RemoteConnectError {
        if (is_timeout(e)) return other(timed_out_text(server, e));
        // An interrupted wait keeps its own message without the host in front, since the server
        // did not cause it.
        if (e.failure == FtpFailure::Connection && e.error.kind == ErrorKind::Interrupted) {
            return other(e.error.message);
        }
        return other(with_host(server, ftp_error_to_io(e).message));
    };
    // A server that greets nobody may be waiting for a TLS hello instead:
    // the user learns that at once rather than after the whole time-out.
    const std::chrono::milliseconds connect_timeout = ftp_timeouts().connect;
    // The probe runs only if nothing has arrived, so a server that greets promptly costs no extra
    // wait. Both waits are capped by the connect time-out: if that were 400 ms, the first would be
    // 400 ms instead of 1000.
    if (!conn->input_within(std::min(kTlsProbeAfter, connect_timeout)) &&
        ftp_server_speaks_tls_first(conn->peer_address(), std::min(kTlsProbeWait, connect_timeout))) {
        return other(implicit_tls_text(server));
    }
    for (;;) {
        auto greeting = conn->read_reply();
        if (!greeting) return failed(greeting.error());
        if (greeting->code == 120) continue;  // "ready in a moment"
        if (greeting->code / 100 == 2) break;
        // A 421 in place of the greeting: no room for another connection.
        return RemoteConnectError{
            OtherConnectError{with_host(server, ftp_error_to_io(ftp_refusal(*greeting)).message), greeting->code == 421}};
    }
    // TLS must be in place before log_in, or the user name and password would cross the network as
    // plain text.
    if (server.protocol == RemoteProtocol::Ftps) {
        if (auto secured = conn->secure(server.host); !secured) {
            return other(msg("Could not start TLS: {}", ftp_error_to_io(secured.error()).message));
        }
    }
    if (auto in = log_in(*conn, server, password); !in) return std::move(in).take_error();
    // Binary type applies per connection and so is set at each login. In the ASCII type a server
    // may convert line ends, which damages binary files and makes sizes differ.
    if (auto type = conn->command_expect("TYPE I"); !type) {
        if (type.error().failure == FtpFailure::Connection) return failed(type.error());
        return other(ftp_error_to_io(type.error()).message);
    }
    // A server that does not know OPTS UTF8 works all the same; one that
    // does not answer at all does not.
    if (auto opts = conn->command("OPTS UTF8 ON"); !opts) return failed(opts.error());
    // From here on the connection serves ordinary commands, which wait for the normal reply
    // time-out.
    conn->set_reply_timeout(ftp_timeouts().reply);
    return conn;
}

// Sets up a session and returns the URL of the folder to show first. The session is registered
// last, so a failed attempt leaves an earlier session for the same server in place.
Result<Location, RemoteConnectError> ftp_connect(const RemoteServer& server,
                                                 const std::optional<std::string>& password) {
    auto login = ftp_login(server, password);
    if (!login) return std::move(login).take_error();
    std::unique_ptr<FtpConnection> conn = std::move(login).value();
    // A refused PWD or FEAT is a server without them; a broken or silent
    // connection fails the connect rather than leave a session that hangs.
    conn->set_reply_timeout(ftp_timeouts().connect);
    const auto broken = [&](const FtpError& e) -> RemoteConnectError {
        if (is_timeout(e)) return other(timed_out_text(server, e));
        return other(with_host(server, ftp_error_to_io(e).message));
    };
    std::string start = "/";
    auto pwd = conn->command("PWD");
    if (!pwd) return broken(pwd.error());
    if (pwd->code == 257) {
        // Only an absolute folder is accepted. A reply with no quoted name, an empty one or one
        // such as "C:" leaves the start at "/".
        if (auto folder = pwd_folder(pwd->text); folder && !folder->empty() && folder->front() == '/') start = *folder;
    }
    bool uses_mlsd = false;
    auto feat = conn->command("FEAT");
    if (!feat) return broken(feat.error());
    // MLST stands for both commands: the standard has servers announce MLSD through it, not on a
    // line of its own.
    if (feat->code / 100 == 2) uses_mlsd = feature_listed(*feat, "MLST");
    conn->set_reply_timeout(ftp_timeouts().reply);

    auto session = std::make_shared<FtpSession>(server, password, uses_mlsd, std::move(conn));
    {
        SessionMap& map = session_map();
        std::lock_guard lock(map.mutex);
        map.sessions[server] = session;  // an older session lives on with its holders
    }
    const Location url = remote_url_with_path(server, start);
    return remote_canonical_url(url).value_or(url);
}

Result<FtpSessionPtr> ftp_session_get(const RemoteServer& server) {
    if (FtpSessionPtr session = ftp_registered_session(server)) return session;
    return remote_not_connected_error(server);
}

FtpSessionPtr ftp_registered_session(const RemoteServer& server) {
    SessionMap& map = session_map();
    std::lock_guard lock(map.mutex);
    auto it = map.sessions.find(server);
    // The shared pointer is copied under the lock, so the session stays alive for the caller even
    // if it is removed from the map right afterwards.
    return it == map.sessions.end() ? nullptr : it->second;
}

// The handle shares ownership of the session found now. After a reconnect it still refers to this
// one, not to the newly registered session.
Result<RemoteHandle> ftp_handle_for(const RemoteServer& server, const std::string& path) {
    auto session = ftp_session_get(server);
    if (!session) return std::move(session).take_error();
    return RemoteHandle{RemoteKind::Ftp, server, path, std::move(session).value()};
}

bool ftp_is_connected(const RemoteServer& server) { return ftp_registered_session(server) != nullptr; }

// Does nothing for a server that is not registered. The session leaves the map first, so no new
// handle can get it, and is then closed with the map unlocked.
void ftp_disconnect(const RemoteServer& server) {
    FtpSessionPtr session;
    {
        SessionMap& map = session_map();
        std::lock_guard lock(map.mutex);
        auto it = map.sessions.find(server);
        if (it == map.sessions.end()) return;
        session = std::move(it->second);
        map.sessions.erase(it);
    }
    session->drop_idle_transfers();
    // This waits for a running command to finish. As the map's lock is already released, other
    // servers stay usable during that wait.
    std::lock_guard lock(session->control_mutex);
    if (std::unique_ptr<FtpConnection> conn = std::move(session->control)) conn->quit();
}

Result<FtpSessionPtr> ftp_session_of(const RemoteHandle& handle) {
    // static_pointer_cast makes no check at run time, so the kind must be tested first.
    // ftp_handle_for sets kind and session together, which is what the cast relies on.
    if (handle.kind != RemoteKind::Ftp || !handle.session) return remote_not_connected_error(handle.server);
    return std::static_pointer_cast<FtpSession>(handle.session);
}

// Stores the client in the registered session, replacing one attached before. Only plain FTP is
// accepted: an FTPS server gives InvalidInput, and one without a session gives the not-connected
// error.
Result<std::shared_ptr<UltimateClient>> ftp_attach_ultimate(const RemoteServer& server,
                                                            std::shared_ptr<UltimateClient> client) {
    if (server.protocol != RemoteProtocol::Ftp) return Error(ErrorKind::InvalidInput, "");
    auto session = ftp_session_get(server);
    if (!session) return std::move(session).take_error();
    std::lock_guard lock((*session)->ultimate_mutex);
    (*session)->ultimate = client;
    return client;
}

bool ftp_has_ultimate(const RemoteServer& server) {
    FtpSessionPtr session = ftp_registered_session(server);
    if (!session) return false;
    std::lock_guard lock(session->ultimate_mutex);
    return session->ultimate != nullptr;
}

// Answers only for the session that is registered now; a handle kept from before a reconnect gets
// nullptr, even if its old session has a client.
std::shared_ptr<UltimateClient> ftp_ultimate_client(const RemoteHandle& handle) {
    SessionMap& map = session_map();
    std::lock_guard lock(map.mutex);
    auto it = map.sessions.find(handle.server);
    if (it == map.sessions.end() || it->second != handle.session) return nullptr;
    // Lock order is the map first, then ultimate_mutex. The other users of ultimate_mutex let go
    // of the map before taking it; locking the map while holding it could deadlock with this
    // function.
    std::lock_guard client_lock(it->second->ultimate_mutex);
    return it->second->ultimate;
}

// Opens a further connection with the session's password, leaving the control connection free for
// commands. The caller owns it.
Result<std::unique_ptr<FtpConnection>> ftp_transfer_login(const RemoteHandle& handle) {
    auto session = ftp_session_of(handle);
    if (!session) return std::move(session).take_error();
    auto login = ftp_login(handle.server, (*session)->password());
    if (!login) {
        const auto* other = std::get_if<OtherConnectError>(&login.error());
        // TooManyOpen lets a caller tell a full server from a failed login; everything else, a
        // wrong password included, becomes NotConnected.
        const ErrorKind kind = other && other->too_many ? ErrorKind::TooManyOpen : ErrorKind::NotConnected;
        return Error(kind, connect_error_text(login.error()));
    }
    return std::move(login).value();
}

// Runs one command on the control connection, logging in first if there is none. The lock is held
// throughout, so the steps of one command are not mixed with another's. With RetryOnce the command
// may be called twice, so it must be repeatable and must not rely on state left by its first call.
Result<Done, FtpOpError> ftp_session_run(FtpSession& session, const SessionCommand& command, SessionAttempts attempts) {
    std::lock_guard lock(session.control_mutex);
    const int tries = attempts == SessionAttempts::RetryOnce ? 2 : 1;
    for (int attempt = 1;; ++attempt) {
        // A command that may be sent only once cannot recover from a dead connection by repeating,
        // so the connection is tested beforehand. RetryOnce skips the test and recovers after the
        // failure instead.
        if (session.control && attempts != SessionAttempts::RetryOnce && session.control->may_be_gone()) {
            drop_connection(session);
        }
        if (!session.control) {
            auto login = ftp_login(session.server(), session.password());
            if (!login) {
                const ErrorKind kind =
                    attempts == SessionAttempts::OnceOnly ? ErrorKind::Other : ErrorKind::NotConnected;
                // `refused` is false because the command never reached the server; ftp_metadata,
                // for one, must not read a failed login as "not found".
                return FtpOpError{Error(kind, connect_error_text(login.error())), false};
            }
            session.control = std::move(login).value();
        }
        auto done = command(*session.control);
        if (done) return Done{};
        const FtpError& failure = done.error();
        // The server has answered and the connection still works, so it is kept and the command is
        // not repeated. `refused` tells callers whether the answer was a plain no.
        if (!failure.breaks_connection()) {
            return FtpOpError{ftp_error_to_io(failure), failure.failure == FtpFailure::Refused};
        }
        drop_connection(session);
        // A server that stays silent would only be waited for twice, and a
        // cancelled wait is not to be repeated.
        const bool waited_out =
            failure.failure == FtpFailure::Connection &&
            (failure.error.kind == ErrorKind::TimedOut || failure.error.kind == ErrorKind::Interrupted);
        // With RetryOnce a connection lost on attempt 1 gives 1 >= 2, which is false, so the loop
        // logs in again; a loss on attempt 2 ends it. With the other modes `tries` is 1 and the
        // first loss is final.
        if (attempt >= tries || waited_out) return FtpOpError{ftp_error_to_io(failure), false};
    }
}

}  // namespace varnwick
