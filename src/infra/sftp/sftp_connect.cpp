/*
 * Opens an SFTP session to a server, from the TCP connect to a session object that is ready for
 * requests. sftp_open_session runs the steps in a fixed order: socket, SSH handshake, host key
 * check, login, channel, SFTP start. Up to the open channel, one deadline bounds the waits and a
 * SessionHolder owns the libssh objects. Then both pass to an SftpChannel, whose serving thread
 * must have adopted it before start_sftp can get an answer. A step that fails ends the attempt
 * with its own error.
 */
#include "infra/sftp/sftp_connect.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "infra/sftp/known_hosts.hpp"
#include "infra/sftp/ssh_wait.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the TCP deadline and by SshWait, so running out of time reads the same in either
// phase.
RemoteConnectError no_answer(const RemoteServer& server) {
    return OtherConnectError{msg("{}: the server does not respond", server.host)};
}

RemoteConnectError host_error(const RemoteServer& server, Message why) {
    return OtherConnectError{msg("{}: {}", server.host, std::move(why))};
}

// A connected TCP socket (blocking again), or an error text; -2 when the deadline passed.
int tcp_connect(const RemoteServer& server, Clock::time_point deadline, Message& why) {
    // The address family stays unspecified, so the resolver may give both IPv4 and IPv6 addresses.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(server.port ? server.port : 22);
    if (const int rc = ::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        // With EAI_SYSTEM the reason is in errno; the other codes have texts of their own.
        why = rc == EAI_SYSTEM ? platform::error_from_errno(errno).message
                                : platform::resolver_error_text(rc);
        return -1;
    }
    int result = -1;
    // Stands until a connect attempt fails; after that the last address's error is the one
    // reported.
    why = msg("The host name has no address");
    for (addrinfo* a = found; a != nullptr && result < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // The deadline is shared by all addresses: with 10 s left, one that is refused after 4
            // s leaves 6 s for the next.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ::close(fd);
                // No time is left for the remaining addresses either, so the whole attempt ends
                // here.
                freeaddrinfo(found);
                return -2;
            }
            // POLLOUT tells only that the connect has finished, not how. SO_ERROR has the outcome,
            // and copying it to errno lets the failure branch below serve immediate and delayed
            // errors alike.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            rc = error == 0 ? 0 : -1;
            errno = error;
        }
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // Requests go out in small packets while earlier ones are still
            // unacknowledged: held back for the acknowledgement, each batch
            // waited for the server to answer the one before.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result = fd;
        } else {
            // Read before close(), which may overwrite errno.
            why = platform::error_from_errno(errno).message;
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    return result;
}

bool is_certificate(ssh_key key) {
    switch (ssh_key_type(key)) {
        case SSH_KEYTYPE_RSA_CERT01:
        case SSH_KEYTYPE_ECDSA_P256_CERT01:
        case SSH_KEYTYPE_ECDSA_P384_CERT01:
        case SSH_KEYTYPE_ECDSA_P521_CERT01:
        case SSH_KEYTYPE_ED25519_CERT01:
        case SSH_KEYTYPE_SK_ECDSA_CERT01:
        case SSH_KEYTYPE_SK_ED25519_CERT01:
        case SSH_KEYTYPE_DSS_CERT01:
            return true;
        default:
            return false;
    }
}

// Nothing when the server's key may be used, else why not.
std::optional<RemoteConnectError> check_server_key(ssh_session session, const RemoteServer& server,
                                                   const std::optional<std::string>& accepted) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return host_error(server, msg("The server's key cannot be read: {}", ssh_get_error(session)));
    // Holds a refusal until the key and its text are freed, so these paths share one clean-up.
    std::optional<RemoteConnectError> verdict;
    if (is_certificate(key)) {
        verdict = OtherConnectError{msg("Host certificates are not supported")};
    }
    // Stays null for a certificate; the decoding below is then skipped and the verdict returned.
    char* encoded = nullptr;
    if (!verdict && ssh_pki_export_pubkey_base64(key, &encoded) != SSH_OK) {
        verdict = host_error(server, msg("The server's key cannot be read"));
    }
    ssh_key_free(key);
    std::optional<std::string> blob = encoded ? base64_decode(encoded) : std::nullopt;
    ssh_string_free_char(encoded);
    if (verdict) return verdict;
    if (!blob) return host_error(server, msg("The server's key cannot be read"));

    SshPublicKey offered{ssh_key_type_of_blob(*blob), *blob};
    const std::string fingerprint = server_key_fingerprint(offered.blob);
    // Port 0 becomes 22 here as in tcp_connect, so the key is looked up for the port really used.
    const std::string host_text = known_hosts_host_text(server.host, server.port ? server.port : 22);
    const std::string file = known_hosts_path();
    const KnownHostsAnswer answer = known_hosts_check(file, host_text, offered);
    switch (answer.verdict) {
        case KnownHostsVerdict::Known:
            return std::nullopt;
        // Changed and Revoked return before `accepted` is looked at: a fingerprint the user
        // accepted cannot override either of them.
        case KnownHostsVerdict::Changed:
            return HostKeyChanged{fingerprint, answer.line};
        case KnownHostsVerdict::Revoked:
            return OtherConnectError{
                msg("The server key {} is revoked in known_hosts (line {})", fingerprint, answer.line)};
        case KnownHostsVerdict::NotFound:
            break;
    }
    // The acceptance holds for this one fingerprint; if the server now shows another key, the user
    // is asked again.
    if (accepted && *accepted == fingerprint) {
        // Not remembering the key does not stop the connection the user trusted.
        (void)known_hosts_add(file, host_text, offered);
        return std::nullopt;
    }
    // Carries the fingerprint that a later call can pass back as the accepted one.
    return UnknownHostKey{fingerprint};
}

// Frees the connection on every early return. The channel goes first because it belongs to the
// session, and ssh_free would release it too.
struct SessionHolder {
    ssh_session session = ssh_new();
    ssh_channel channel = nullptr;
    ~SessionHolder() {
        if (channel) ssh_channel_free(channel);
        if (session) ssh_free(session);  // closes the socket: no disconnect message
    }
};

// Version exchange, the server's limits and the start folder.
std::optional<SftpError> start_sftp(SftpSession& session) {
    // INIT has no request id, hence its own send function. The 10-second time-out set before
    // adoption ends this wait if no VERSION comes.
    auto version = sftp_expect(session.channel().send_init().get(), sftp_type::Version);
    if (!version) return version.error();
    auto parsed = sftp_read_version(version->body);
    if (!parsed) return SftpError::unexpected_packet();
    bool has_limits = false;
    // An extension counts only in the exact version named here: statvfs offered as "1" leaves its
    // flag false.
    for (const auto& [name, text] : parsed->extensions) {
        SftpExtensionFlags& f = session.extensions;
        if (name == "hardlink@openssh.com") f.hardlink = text == "1";
        if (name == "posix-rename@openssh.com") f.posix_rename = text == "1";
        if (name == "fsync@openssh.com") f.fsync = text == "1";
        if (name == "statvfs@openssh.com") f.statvfs = text == "2";
        if (name == "expand-path@openssh.com") f.expand_path = text == "1";
        if (name == "limits@openssh.com") has_limits = text == "1";
    }
    if (has_limits) {
        SftpWriter body;
        body.string("limits@openssh.com");
        auto reply = sftp_expect(session.channel().call(sftp_type::Extended, body.bytes()), sftp_type::ExtendedReply);
        if (!reply) return reply.error();
        SftpReader r(reply->body);
        SftpServerLimits limits;
        // The reply holds four 64-bit numbers in just this order; a shorter reply is an error.
        for (auto* field :
             {&limits.max_packet_len, &limits.max_read_len, &limits.max_write_len, &limits.max_open_handles}) {
            auto value = r.u64();
            if (!value) return SftpError::unexpected_packet();
            // Zero means the server states no limit, so the field keeps its initial value.
            if (*value != 0) *field = *value;
        }
        // Only ever lowers the limit: a packet_limit of 300000 drops to a reported 262144, but a
        // reported 1000000 leaves it alone.
        if (limits.max_packet_len && *limits.max_packet_len < session.packet_limit) {
            session.packet_limit = static_cast<std::size_t>(*limits.max_packet_len);
        }
        session.limits = limits;
    }
    // The short time-out was for the start; from here on requests may take 30 seconds.
    session.channel().set_request_timeout(std::chrono::seconds(30));
    SftpWriter dot;
    dot.string(".");
    auto real = sftp_expect(session.channel().call(sftp_type::Realpath, dot.bytes()), sftp_type::Name);
    // A failed REALPATH does not fail the connection; start_path then keeps the value it had.
    if (real) {
        auto names = sftp_read_names(real->body);
        if (names && !names->empty()) session.start_path = names->front().name;
    }
    return std::nullopt;
}

}  // namespace

Result<SftpSessionPtr, RemoteConnectError> sftp_open_session(const std::optional<std::string>& accepted_fingerprint,
                                                             const RemoteServer& server, const SftpLogin& login,
                                                             const CancelFlag& cancel) {
    static std::once_flag init;
    std::call_once(init, [] { ssh_init(); });
    // Set once, before the TCP connect, so time spent there is taken from the handshake, login and
    // channel opening.
    const auto deadline = Clock::now() + kSshConnectDeadline;

    Message why;
    const int fd = tcp_connect(server, deadline, why);
    // Must be tested before the general check below, since -2 is negative too.
    if (fd == -2) return no_answer(server);
    if (fd < 0) return host_error(server, why);
    SessionHolder h;
    // The session does not own the socket yet, so it is closed by hand here; once SSH_OPTIONS_FD
    // is set, that would close it twice.
    if (!h.session) {
        ::close(fd);
        return host_error(server, msg("out of memory"));
    }
    const int no = 0;
    const unsigned port = server.port ? server.port : 22;
    ssh_options_set(h.session, SSH_OPTIONS_FD, &fd);  // libssh closes it with the session
    ssh_options_set(h.session, SSH_OPTIONS_HOST, server.host.c_str());
    ssh_options_set(h.session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(h.session, SSH_OPTIONS_USER, server.user.c_str());
    // Keeps libssh from reading the user's and the system's SSH configuration files, which could
    // change the options set here.
    ssh_options_set(h.session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // Every step runs non-blocking, so the deadline and the cancel flag are
    // looked at while the server is waited for.
    ssh_set_blocking(h.session, 0);
    SshWait wait(h.session, deadline, cancel, no_answer(server));
    // In non-blocking mode libssh returns SSH_AGAIN until a step is done, and the same call has to
    // be repeated.
    if (wait.run([&] { return ssh_connect(h.session); }, SSH_AGAIN, SSH_ERROR) != SSH_OK) {
        // Looked at first: when the deadline or a cancel ended the step, that is the reason to
        // report, not libssh's error text.
        if (wait.stopped()) return *wait.stopped();
        return host_error(server, msg("The SSH connection failed: {}", ssh_get_error(h.session)));
    }
    // Has to come before the login, or credentials would go to a server whose key was not checked.
    if (auto refused = check_server_key(h.session, server, accepted_fingerprint)) return *refused;
    if (auto failed = sftp_authenticate(h.session, server, login, wait)) return *failed;

    h.channel = ssh_channel_new(h.session);
    if (!h.channel || wait.run([&] { return ssh_channel_open_session(h.channel); }, SSH_AGAIN, SSH_ERROR) != SSH_OK ||
        wait.run([&] { return ssh_channel_request_subsystem(h.channel, "sftp"); }, SSH_AGAIN, SSH_ERROR) != SSH_OK) {
        if (wait.stopped()) return *wait.stopped();
        return RemoteConnectError{OtherConnectError{msg("The server did not open SFTP: {}", ssh_get_error(h.session))}};
    }

    // Ownership moves to the channel; the holder is left with nulls, so its destructor frees
    // nothing.
    auto channel = std::make_shared<SftpChannel>(std::exchange(h.session, nullptr), std::exchange(h.channel, nullptr));
    channel->set_request_timeout(std::chrono::seconds(10));
    // Needed before start_sftp: only the adopting thread moves bytes and applies time-outs, so
    // without it the wait for VERSION would not end.
    sftp_runtime_adopt(channel);
    auto session = std::make_shared<SftpSession>(channel);
    if (auto failed = start_sftp(*session)) return RemoteConnectError{OtherConnectError{failed->display()}};
    return session;
}

}  // namespace varnwick
