#pragma once
// One logged-in or logging-in FTP control connection: commands and their
// replies, explicit TLS, and passive data connections that always go to the
// control connection's own peer (a PASV reply's address is ignored, so a
// server cannot point the client elsewhere). Used by one thread at a time.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "infra/ftp/ftp_channel.hpp"
#include "infra/ftp/ftp_error.hpp"
#include "infra/ftp/ftp_reply.hpp"

namespace varnwick {

struct FtpTimeouts {
    std::chrono::milliseconds connect{20'000};
    // Waiting longer for a whole reply, or for the next piece of data,
    // counts as a broken connection.
    std::chrono::milliseconds reply{30'000};
};
// Process-wide; set once before use (tests shorten them).
FtpTimeouts ftp_timeouts();
void set_ftp_timeouts(FtpTimeouts timeouts);

// An open data connection after the server's preliminary reply.
struct FtpData {
    FtpChannel channel;
    // Set when the server already sent its final reply with the preliminary
    // one missing; there is then no transfer reply left to read.
    std::optional<FtpReply> final_reply;
    // The preliminary reply (150 or 125); empty when it was missing.
    std::string preliminary;
};

class FtpConnection {
public:
    FtpConnection(FtpChannel control, std::string host);

    const std::string& host() const { return host_; }
    // How long each whole reply and each piece of data may be waited for.
    void set_reply_timeout(std::chrono::milliseconds timeout);

    FtpResult<FtpReply> read_reply();
    // Whether the server sends something within `wait` (without reading it).
    bool input_within(std::chrono::milliseconds wait);
    platform::SocketAddress peer_address() const { return control_.peer_address(); }
    // A reply that arrives within `wait`, or nothing; for learning why the
    // server broke off a transfer.
    std::optional<FtpReply> reply_within(std::chrono::milliseconds wait);
    // Sends one command line; any reply is an answer.
    FtpResult<FtpReply> command(std::string_view line);
    // Sends one command line; a reply whose code does not begin with
    // `accepted_class` (2 for "2xx") is a refusal.
    FtpResult<FtpReply> command_expect(std::string_view line, int accepted_class = 2);

    // Switches the control connection to TLS and asks for protected data
    // connections (AUTH TLS, PBSZ 0, PROT P).
    FtpResult<Done> secure(const std::string& tls_host);

    // Opens a passive data connection (EPSV, else PASV), sends `line` and
    // waits for the preliminary reply; under TLS the data connection then
    // starts TLS resuming the control connection's session.
    FtpResult<FtpData> open_data(std::string_view line);
    // The transfer reply after the data connection was closed: 226 or 250,
    // anything else is a refusal.
    FtpResult<FtpReply> finish_data(const FtpData& data);
    // A whole transfer into memory (listings).
    FtpResult<std::string> fetch(std::string_view line);

    // Whether the server may have left: it sent something nobody asked for
    // (such as "421 Timeout") or closed the connection.
    bool may_be_gone() const { return !received_.empty() || control_.has_unread_input(); }

    // QUIT without waiting for its answer, then close.
    void quit();
    void close() { control_.close(); }

private:
    // A reply that arrives whole within `limit`: a server that sends a byte
    // now and then is as stuck as a silent one.
    FtpResult<FtpReply> read_reply_within(std::chrono::milliseconds limit);
    FtpResult<platform::TcpSocket> connect_passive();
    FtpResult<Done> send_line(std::string_view line);

    FtpChannel control_;
    std::string host_;      // the name TLS checks
    std::string received_;  // bytes read past the last reply
    std::chrono::milliseconds reply_timeout_;
    bool protected_data_ = false;
    bool epsv_refused_ = false;
};

}  // namespace varnwick
