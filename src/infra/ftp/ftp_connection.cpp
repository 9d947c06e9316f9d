/*
 * Runs FTP commands on one control channel and opens the passive data connections that carry
 * listings and transfers. Bytes from the control channel collect in received_, and each reply is
 * cut from its front, so commands and replies must keep strict turns. A transfer goes through
 * open_data, reading or writing on its channel, closing that channel and finish_data, in that
 * order; fetch does all of it for a text kept in memory. secure has to succeed before open_data if
 * the data connections are to use TLS.
 */
#include "infra/ftp/ftp_connection.hpp"

#include <atomic>
#include <mutex>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Guards g_timeouts, which is copied in and out whole, so a reader cannot get the connect value of
// one setting with the reply value of another.
std::mutex g_timeouts_mutex;
FtpTimeouts g_timeouts;

Error closed_by_server() {
    return Error(ErrorKind::ConnectionReset, msg("The server closed the connection"));
}

// The failure is of the Connection kind even if part of the reply came, so breaks_connection()
// holds for it.
FtpError reply_too_slow(bool begun) {
    FtpError e =
        ftp_connection_error(Error(ErrorKind::TimedOut, msg("The server's reply did not arrive in time")));
    e.reply_begun = begun;
    return e;
}

// "229 Entering Extended Passive Mode (|||port|)": the port between the
// last two of four equal delimiters.
std::optional<std::uint16_t> epsv_port(std::string_view text) {
    const auto open = text.find('(');
    // Makes sure that the three delimiters and one character after them exist, so text ending in
    // "(|||" gives no port.
    if (open == std::string_view::npos || open + 5 > text.size()) return std::nullopt;
    const char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d) return std::nullopt;
    std::uint32_t port = 0;
    std::size_t i = open + 4;
    const std::size_t digits_from = i;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
        port = port * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Checked after each digit, so the number stays far below overflow however many digits are
        // sent. For "(|||50021|)" the loop ends with 50021 and i on the last delimiter.
        if (port > 65535) return std::nullopt;
    }
    if (i == digits_from || i >= text.size() || text[i] != d || port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is used.
std::optional<std::uint16_t> pasv_port(std::string_view text) {
    // Starting past the code keeps its digits from being read as h1. Parentheses are not required,
    // so "227 Entering Passive Mode 10,0,0,5,195,80" is understood too.
    std::size_t i = 4;  // past the code
    while (i < text.size() && !is_ascii_digit(text[i])) ++i;
    std::uint32_t numbers[6] = {};
    for (int n = 0; n < 6; ++n) {
        if (i >= text.size() || !is_ascii_digit(text[i])) return std::nullopt;
        std::uint32_t v = 0;
        for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
            v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
            if (v > 255) return std::nullopt;
        }
        numbers[n] = v;
        if (n < 5) {
            if (i >= text.size() || text[i] != ',') return std::nullopt;
            ++i;
        }
    }
    // The port's high byte comes first: 195,80 gives 195 * 256 + 80 = 50000. With both parts at
    // most 255 the result is at most 65535, which fits the return type.
    const std::uint32_t port = numbers[4] * 256 + numbers[5];
    if (port == 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

bool is_transfer_done(int code) { return code == 226 || code == 250; }

}  // namespace

FtpTimeouts ftp_timeouts() {
    std::lock_guard lock(g_timeouts_mutex);
    return g_timeouts;
}

void set_ftp_timeouts(FtpTimeouts timeouts) {
    std::lock_guard lock(g_timeouts_mutex);
    g_timeouts = timeouts;
}

// The reply time-out is copied here once, so a later set_ftp_timeouts does not change it for this
// connection; the connect time-out is looked up anew for each passive connection.
FtpConnection::FtpConnection(FtpChannel control, std::string host)
    : control_(std::move(control)), host_(std::move(host)), reply_timeout_(ftp_timeouts().reply) {
    (void)control_.set_timeout(reply_timeout_);
}

void FtpConnection::set_reply_timeout(std::chrono::milliseconds timeout) {
    reply_timeout_ = timeout;
    (void)control_.set_timeout(timeout);
}

FtpResult<FtpReply> FtpConnection::read_reply() { return read_reply_within(reply_timeout_); }

FtpResult<FtpReply> FtpConnection::read_reply_within(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers all reads of the reply, and the steady clock keeps it right when the
    // system time is changed.
    const Clock::time_point deadline = Clock::now() + limit;
    // Each read waits only for what is left of the reply's time; the
    // connection's own time-out is back when the reply is read or given up.
    struct TimeoutBack {
        FtpChannel& channel;
        std::chrono::milliseconds timeout;
        ~TimeoutBack() { (void)channel.set_timeout(timeout); }
    } back{control_, reply_timeout_};
    // Scans before it reads, because an earlier read may have brought this reply already. Such a
    // reply is returned without touching the socket, even if no time is left.
    for (;;) {
        FtpReply reply;
        std::size_t consumed = 0;
        switch (scan_reply(received_, reply, consumed)) {
            case ReplyScan::Complete:
                // Only this reply's bytes go. If "150" and "226" replies came in one read, the
                // first call returns the 150 and the 226 stays for finish_data.
                received_.erase(0, consumed);
                return reply;
            case ReplyScan::Malformed:
                return ftp_unparsable();
            case ReplyScan::Incomplete:
                break;
        }
        // Rounded up, so a remaining 0.4 ms becomes a wait of 1 ms and the reply is given up only
        // once the deadline is reached.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0)) return reply_too_slow(!received_.empty());
        (void)control_.set_timeout(left);
        char buffer[4096];
        auto n = control_.read(buffer, sizeof buffer);
        if (!n) {
            // A time-out with nothing received keeps the socket's own error and leaves reply_begun
            // false; with a partial reply in hand it is reported as begun.
            if (n.error().kind == ErrorKind::TimedOut && !received_.empty()) return reply_too_slow(true);
            return ftp_connection_error(std::move(n).take_error());
        }
        if (*n == 0) return ftp_connection_error(closed_by_server());
        received_.append(buffer, *n);
    }
}

// Looks first at what is there already, then lends the channel the time-out `wait` and puts the
// reply time-out back. A failed wait of whatever kind counts as no input.
bool FtpConnection::input_within(std::chrono::milliseconds wait) {
    if (!received_.empty() || control_.has_unread_input()) return true;
    (void)control_.set_timeout(wait);
    const bool arrived = control_.wait_readable().ok();
    (void)control_.set_timeout(reply_timeout_);
    return arrived;
}

// A time-out, a closed connection and a malformed reply all come back as nothing. The start of a
// late reply stays in received_, where a later read can complete it.
std::optional<FtpReply> FtpConnection::reply_within(std::chrono::milliseconds wait) {
    auto reply = read_reply_within(wait);
    if (!reply) return std::nullopt;
    return std::move(reply).value();
}

FtpResult<Done> FtpConnection::send_line(std::string_view line) {
    // A line break or NUL inside an argument would end the command early and
    // let the rest run as a command of its own.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        // Nothing has been sent at this point, so the failure is Other, not Connection, and the
        // connection can take the next command.
        return FtpError{FtpFailure::Other, 0,
                        Error(ErrorKind::InvalidInput, msg("The name contains a line break"))};
    }
    std::string wire(line);
    wire += "\r\n";
    if (Status sent = control_.write_all(wire); !sent) {
        return ftp_connection_error(std::move(sent).take_error());
    }
    return Done{};
}

FtpResult<FtpReply> FtpConnection::command(std::string_view line) {
    if (auto sent = send_line(line); !sent) return std::move(sent).take_error();
    return read_reply();
}

// Dividing by 100 leaves the first digit, so 257 is of class 2. A refused command's reply has been
// consumed, which keeps commands and replies in step for the next one.
FtpResult<FtpReply> FtpConnection::command_expect(std::string_view line, int accepted_class) {
    auto reply = command(line);
    if (reply && reply->code / 100 != accepted_class) return ftp_refusal(*reply);
    return reply;
}

FtpResult<Done> FtpConnection::secure(const std::string& tls_host) {
    if (auto r = command_expect("AUTH TLS"); !r) return std::move(r).take_error();
    // The server reads the TLS hello right after its reply; nothing may be left unread.
    received_.clear();
    if (Status tls = control_.start_tls(tls_host); !tls) {
        // Counted as Other, so breaks_connection() is false for a failed handshake or certificate
        // check.
        return FtpError{FtpFailure::Other, 0, std::move(tls).take_error()};
    }
    (void)control_.set_timeout(reply_timeout_);
    if (auto r = command_expect("PBSZ 0"); !r) return std::move(r).take_error();
    if (auto r = command_expect("PROT P"); !r) return std::move(r).take_error();
    // Set only after PROT P is accepted; from then on open_data starts TLS on each data
    // connection.
    protected_data_ = true;
    return Done{};
}

FtpResult<platform::TcpSocket> FtpConnection::connect_passive() {
    std::optional<std::uint16_t> port;
    // Once EPSV is refused as unknown, later transfers on this connection go straight to PASV. A
    // 229 whose port cannot be read is an error and does not fall back.
    if (!epsv_refused_) {
        auto reply = command("EPSV");
        if (!reply) return std::move(reply).take_error();
        if (reply->code == 229) {
            port = epsv_port(reply->text);
            if (!port) return ftp_unparsable();
        } else if (reply->code == 500 || reply->code == 501 || reply->code == 502 || reply->code == 504) {
            epsv_refused_ = true;  // a server without EPSV: PASV from now on
        } else {
            return ftp_refusal(*reply);
        }
    }
    if (!port) {
        auto reply = command_expect("PASV");
        if (!reply) return std::move(reply).take_error();
        port = pasv_port(reply->text);
        if (!port) return ftp_unparsable();
    }
    const platform::SocketAddress peer = control_.peer_address();
    auto sock = platform::TcpSocket::connect(peer.with_port(*port), ftp_timeouts().connect);
    if (!sock) return ftp_connection_error(std::move(sock).take_error());
    return std::move(sock).value();
}

// The order matters: the server must be listening before the client connects, the command names
// what to transfer, and TLS starts only when the reply has shown that the transfer goes ahead.
FtpResult<FtpData> FtpConnection::open_data(std::string_view line) {
    auto sock = connect_passive();
    if (!sock) return std::move(sock).take_error();
    FtpData data{FtpChannel(std::move(sock).value()), std::nullopt, {}};
    (void)data.channel.set_timeout(reply_timeout_);
    auto reply = command(line);
    if (!reply) return std::move(reply).take_error();
    if (reply->code / 100 == 2) {
        // Kept so that finish_data does not wait for a second reply that will not come.
        data.final_reply = std::move(reply).value();
    } else if (reply->code / 100 != 1) {
        return ftp_refusal(*reply);
    } else {
        data.preliminary = reply->text;
    }
    if (protected_data_) {
        if (Status tls = data.channel.start_tls(host_, &control_); !tls) {
            return ftp_connection_error(std::move(tls).take_error());
        }
        (void)data.channel.set_timeout(reply_timeout_);
    }
    return data;
}

// Stricter than command_expect: another 2xx code, such as 200, is a refusal here, also when it was
// stored as final_reply.
FtpResult<FtpReply> FtpConnection::finish_data(const FtpData& data) {
    FtpResult<FtpReply> reply = data.final_reply ? FtpResult<FtpReply>(*data.final_reply) : read_reply();
    if (reply && !is_transfer_done(reply->code)) return ftp_refusal(*reply);
    return reply;
}

FtpResult<std::string> FtpConnection::fetch(std::string_view line) {
    auto data = open_data(line);
    if (!data) return std::move(data).take_error();
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        auto n = data->channel.read(buffer, sizeof buffer);
        // The transfer reply has not been read here and may still arrive, so the connection must
        // not be used for another command.
        if (!n) return ftp_connection_error(std::move(n).take_error());
        if (*n == 0) break;
        bytes.append(buffer, *n);
    }
    data->channel.close();
    // The end of the data alone does not prove that it is complete. If the server closes the data
    // connection and then answers 426, the caller gets the refusal instead of a shortened text.
    if (auto done = finish_data(*data); !done) return std::move(done).take_error();
    return bytes;
}

void FtpConnection::quit() {
    // The result is ignored because the channel is closed either way.
    if (control_.is_open()) (void)send_line("QUIT");
    control_.close();
}

}  // namespace varnwick
