#pragma once
// One FTP connection's byte channel: a TCP socket, plain or wrapped in TLS.
// Control and data connections both use it. TLS is at least version 1.2,
// checks the chain against the system's trusted certificates (SSL_CERT_FILE
// and SSL_CERT_DIR are honoured) and the server's name, sends the name for
// SNI, and lets a data connection resume the control connection's session,
// which servers may demand to prove both come from one client.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "platform/tcp_socket.hpp"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace varnwick {

class FtpChannel {
public:
    FtpChannel() = default;
    explicit FtpChannel(platform::TcpSocket socket) : socket_(std::move(socket)) {}
    ~FtpChannel();
    FtpChannel(FtpChannel&& other) noexcept;
    FtpChannel& operator=(FtpChannel&& other) noexcept;
    FtpChannel(const FtpChannel&) = delete;
    FtpChannel& operator=(const FtpChannel&) = delete;

    // Makes this channel the TLS client of `host`. A data channel passes its
    // control channel as `resume_from` to reuse that TLS session. The error
    // text is the TLS library's or the certificate check's description.
    Status start_tls(const std::string& host, const FtpChannel* resume_from = nullptr);

    bool is_open() const { return socket_.is_open(); }
    bool is_secure() const { return ssl_ != nullptr; }
    platform::SocketAddress peer_address() const { return socket_.peer_address(); }
    Status set_timeout(std::chrono::milliseconds timeout);
    // Bytes or a close wait unasked on the connection (an idle control
    // connection has nothing to say unless the server is leaving).
    bool has_unread_input() const;
    // Waits until something can be read, as long as the time-out allows.
    Status wait_readable() const;

    // Some bytes, or 0 at a clean end: the peer closed a plain connection, or
    // ended TLS with close_notify. TLS cut off without it is UnexpectedEof.
    Result<std::size_t> read(char* buffer, std::size_t length);
    Result<std::size_t> write(const char* data, std::size_t length);
    Status write_all(std::string_view data);

    // Ends the sending side (close_notify first on TLS), lets the peer close
    // its side so that nothing unread resets the connection, and closes.
    void close_gracefully();
    // Closes at once.
    void close();

private:
    platform::TcpSocket socket_;
    std::shared_ptr<SSL_CTX> context_;
    SSL* ssl_ = nullptr;
};

// Whether the server at `address` answers a TLS hello with TLS: a server
// that waits for one instead of greeting speaks TLS from the first byte
// (implicit FTPS). Asked on a connection of its own, within `wait`.
bool ftp_server_speaks_tls_first(const platform::SocketAddress& address, std::chrono::milliseconds wait);

}  // namespace varnwick
