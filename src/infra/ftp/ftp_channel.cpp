#include "infra/ftp/ftp_channel.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "domain/message.hpp"
#include "platform/openssl_libraries.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// The server's certificate of the handshake in progress on this thread,
// kept by the check for the message of a refusal: after a failed handshake
// the connection no longer hands it out.
thread_local X509* t_refused_certificate = nullptr;

void forget_refused_certificate() {
    X509_free(t_refused_certificate);
    t_refused_certificate = nullptr;
}

int remember_refused(int preverify_ok, X509_STORE_CTX* store) {
    if (!preverify_ok && !t_refused_certificate) {
        if (X509* cert = X509_STORE_CTX_get0_cert(store); cert && X509_up_ref(cert) == 1) t_refused_certificate = cert;
    }
    return preverify_ok;
}

std::shared_ptr<SSL_CTX> new_client_context() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, remember_refused);
    return std::shared_ptr<SSL_CTX>(ctx, SSL_CTX_free);
}

// The first queued TLS error as text, or nothing.
std::string queued_error_text() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return {};
    const char* reason = ERR_reason_error_string(e);
    if (reason) return reason;
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    return buffer;
}

// "CN=host,O=Example", as RFC 2253 writes a name.
std::string certificate_subject(X509* cert) {
    BIO* out = BIO_new(BIO_s_mem());
    if (!out) return {};
    X509_NAME_print_ex(out, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data ? data : "", length > 0 ? static_cast<std::size_t>(length) : 0);
    BIO_free(out);
    return text;
}

// "AB:CD:…", the form `openssl x509 -fingerprint -sha256` prints, so that
// the user can compare it with the server's certificate.
std::string certificate_fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

Error cut_off() {
    return Error(ErrorKind::UnexpectedEof,
                 msg("The server closed the connection before the end of the data"));
}

// The TLS library's words name the fault; they follow a sentence of ours.
Error tls_error(const std::string& library_words) {
    if (library_words.empty()) return Error(ErrorKind::Other, msg("TLS error"));
    return Error(ErrorKind::Other, msg("TLS failed: {}", library_words));
}

// What a failed TLS read, write or handshake means.
Error tls_failure(SSL* ssl, int rc, int saved_errno) {
    const int kind = SSL_get_error(ssl, rc);
    switch (kind) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:  // the socket's time-out struck
            ERR_clear_error();
            return platform::error_from_errno(ETIMEDOUT);
        case SSL_ERROR_SYSCALL: {
            std::string text = queued_error_text();
            if (saved_errno == EAGAIN || saved_errno == EWOULDBLOCK) return platform::error_from_errno(ETIMEDOUT);
            if (saved_errno != 0) return platform::server_error_from_errno(saved_errno);
            if (!text.empty()) return tls_error(text);
            return cut_off();
        }
        case SSL_ERROR_SSL: {
            const unsigned long e = ERR_peek_error();
            if (ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return cut_off();
            }
            std::string text = queued_error_text();
            return tls_error(text);
        }
        default: {
            std::string text = queued_error_text();
            return tls_error(text);
        }
    }
}

}  // namespace

template <class Call>
Result<FtpChannel::TlsOutcome> FtpChannel::tls_call(Call call) {
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int rc = call();
        const int saved_errno = errno;
        if (rc > 0) return TlsOutcome{rc, 0};
        switch (SSL_get_error(ssl_, rc)) {
            case SSL_ERROR_WANT_READ:
                if (Status ready = socket_.wait_readable(); !ready) return std::move(ready).take_error();
                continue;
            case SSL_ERROR_WANT_WRITE:
                if (Status ready = socket_.wait_writable(); !ready) return std::move(ready).take_error();
                continue;
            default:
                return TlsOutcome{rc, saved_errno};
        }
    }
}

FtpChannel::~FtpChannel() { close(); }

FtpChannel::FtpChannel(FtpChannel&& other) noexcept
    : socket_(std::move(other.socket_)), context_(std::move(other.context_)), ssl_(other.ssl_) {
    other.ssl_ = nullptr;
}

FtpChannel& FtpChannel::operator=(FtpChannel&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::move(other.socket_);
        context_ = std::move(other.context_);
        ssl_ = other.ssl_;
        other.ssl_ = nullptr;
    }
    return *this;
}

Status FtpChannel::start_tls(const std::string& host, const FtpChannel* resume_from) {
    context_ = resume_from && resume_from->context_ ? resume_from->context_ : new_client_context();
    if (!context_) {
        if (auto why = platform::tls_library_problem(); !why.empty()) {
            return Error(ErrorKind::Other, msg("FTPS needs the library libssl, which could not be loaded: {}", why));
        }
        return tls_error(queued_error_text());
    }
    ssl_ = SSL_new(context_.get());
    if (!ssl_) return tls_error(queued_error_text());
    SSL_set_fd(ssl_, socket_.native_handle());
    if (platform::is_ip_address_text(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
    if (resume_from && resume_from->ssl_) {
        if (SSL_SESSION* session = SSL_get1_session(resume_from->ssl_)) {
            SSL_set_session(ssl_, session);
            SSL_SESSION_free(session);
        }
    }
    // A TLS record that arrives in part would leave a blocking read waiting
    // where no Cancel is heard.
    if (Status nonblocking = socket_.set_nonblocking(); !nonblocking) return nonblocking;
    forget_refused_certificate();
    auto connected = tls_call([this] { return SSL_connect(ssl_); });
    if (!connected) return std::move(connected).take_error();
    const int rc = connected->rc;
    if (rc == 1) {
        forget_refused_certificate();
        return {};
    }
    const int saved_errno = connected->saved_errno;
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        Message text = msg("certificate verify failed: {}", X509_verify_cert_error_string(verified));
        // What the user needs to decide whether to trust the server's
        // certificate (or its private CA) on this machine.
        if (X509* cert = t_refused_certificate) {
            text = msg("{} (certificate of {}, SHA-256 fingerprint {})", std::move(text), certificate_subject(cert),
                       certificate_fingerprint(cert));
            forget_refused_certificate();
        }
        return Error(ErrorKind::Other, std::move(text));
    }
    return tls_failure(ssl_, rc, saved_errno);
}

bool FtpChannel::has_unread_input() const { return (ssl_ && SSL_pending(ssl_) > 0) || socket_.readable_now(); }

Status FtpChannel::wait_readable() const {
    if (ssl_ && SSL_pending(ssl_) > 0) return {};
    return socket_.wait_readable();
}

Status FtpChannel::set_timeout(std::chrono::milliseconds timeout) { return socket_.set_timeout(timeout); }

Result<std::size_t> FtpChannel::read(char* buffer, std::size_t length) {
    if (!ssl_) return socket_.read(buffer, length);
    if (length == 0) return std::size_t{0};
    // Waiting happens here, where a time-out or a Cancel is heard; the TLS
    // read then finds its record arriving.
    if (SSL_pending(ssl_) == 0) {
        if (Status ready = socket_.wait_readable(); !ready) return std::move(ready).take_error();
    }
    const int most = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    auto read = tls_call([&] { return SSL_read(ssl_, buffer, most); });
    if (!read) return std::move(read).take_error();
    if (read->rc > 0) return static_cast<std::size_t>(read->rc);
    if (SSL_get_error(ssl_, read->rc) == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
    return tls_failure(ssl_, read->rc, read->saved_errno);
}

Result<std::size_t> FtpChannel::write(const char* data, std::size_t length) {
    if (!ssl_) return socket_.write(data, length);
    if (length == 0) return std::size_t{0};
    const int most = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    // A write that waits is repeated with the same bytes, as TLS requires.
    auto written = tls_call([&] { return SSL_write(ssl_, data, most); });
    if (!written) return std::move(written).take_error();
    if (written->rc > 0) return static_cast<std::size_t>(written->rc);
    return tls_failure(ssl_, written->rc, written->saved_errno);
}

Status FtpChannel::write_all(std::string_view data) {
    while (!data.empty()) {
        auto n = write(data.data(), data.size());
        if (!n) return std::move(n).take_error();
        data.remove_prefix(*n);
    }
    return {};
}

void FtpChannel::close_gracefully() {
    if (!socket_.is_open()) return;
    if (ssl_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    socket_.shutdown_write();
    // Unread bytes at close would make the kernel reset the connection, and
    // the server could take the reset for a failed transfer.
    (void)socket_.set_timeout(std::chrono::seconds(5));
    char sink[16 * 1024];
    for (;;) {
        auto n = socket_.read(sink, sizeof sink);
        if (!n || *n == 0) break;
    }
    close();
}

bool ftp_server_speaks_tls_first(const platform::SocketAddress& address, std::chrono::milliseconds wait) {
    const std::shared_ptr<SSL_CTX> context = new_client_context();
    if (!context) return false;
    // The hello is made in memory; only its answer's first bytes matter.
    std::string hello;
    {
        SSL* ssl = SSL_new(context.get());
        if (!ssl) return false;
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (!in || !out) {
            if (in) BIO_free(in);
            if (out) BIO_free(out);
            SSL_free(ssl);
            return false;
        }
        SSL_set_bio(ssl, in, out);  // the connection owns both now
        (void)SSL_connect(ssl);     // writes the hello, then waits for an answer that never comes
        char buffer[16 * 1024];
        const int n = BIO_read(out, buffer, sizeof buffer);
        if (n > 0) hello.assign(buffer, static_cast<std::size_t>(n));
        SSL_free(ssl);
        ERR_clear_error();
    }
    if (hello.empty()) return false;
    auto sock = platform::TcpSocket::connect(address, wait);
    if (!sock) return false;
    (void)sock->set_timeout(wait);
    if (!sock->write_all(hello)) return false;
    unsigned char answer[2];
    std::size_t got = 0;
    while (got < sizeof answer) {
        auto n = sock->read(answer + got, sizeof answer - got);
        if (!n || *n == 0) return false;
        got += *n;
    }
    // A TLS record header: handshake (22) or alert (21), then major version 3.
    return (answer[0] == 22 || answer[0] == 21) && answer[1] == 3;
}

void FtpChannel::close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    socket_.close();
}

}  // namespace varnwick
