#include "platform/tcp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

Error timed_out() { return error_from_errno(ETIMEDOUT); }

// A socket read or write that hit SO_RCVTIMEO / SO_SNDTIMEO.
bool is_time_out(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

thread_local SocketInterruptScope* t_interrupt = nullptr;
thread_local const std::function<bool()>* t_interrupted = nullptr;

bool interrupted_now() { return t_interrupted && (*t_interrupted)(); }

// How long one poll may sleep before the interrupt is asked again.
constexpr std::chrono::milliseconds kInterruptSlice{50};

// Polls until `events` or the deadline (none when `limit` is 0).
Status poll_until(int fd, short events, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (interrupted_now()) return error_from_errno(EINTR);
        auto slice = t_interrupted ? kInterruptSlice : std::chrono::milliseconds(-1);
        if (limit.count() > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return timed_out();
            slice = slice.count() < 0 ? left : std::min(slice, left);
        }
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return error_from_errno(errno);
        if (rc > 0) return {};
    }
}

}  // namespace

SocketInterruptScope::SocketInterruptScope(std::function<bool()> interrupted)
    : interrupted_(std::move(interrupted)), outer_(t_interrupt) {
    static std::atomic<std::uint64_t> next_serial{1};
    serial_ = next_serial.fetch_add(1, std::memory_order_relaxed);
    t_interrupt = this;
    t_interrupted = &interrupted_;
}

SocketInterruptScope::~SocketInterruptScope() {
    t_interrupt = outer_;
    t_interrupted = outer_ ? &outer_->interrupted_ : nullptr;
}

bool socket_wait_interrupted() { return interrupted_now(); }

std::function<bool()> socket_interrupt_of_this_thread() {
    if (!t_interrupted) return {};
    return *t_interrupted;
}

std::uint64_t socket_interrupt_scope_serial() { return t_interrupt ? t_interrupt->serial() : 0; }

SocketAddress::SocketAddress(const void* sockaddr, std::size_t length)
    : storage_(sizeof(sockaddr_storage)), length_(length) {
    std::memcpy(storage_.data(), sockaddr, std::min(length, sizeof(sockaddr_storage)));
}

bool SocketAddress::is_ipv6() const {
    return length_ > 0 && reinterpret_cast<const sockaddr*>(storage_.data())->sa_family == AF_INET6;
}

std::uint16_t SocketAddress::port() const {
    if (length_ == 0) return 0;
    if (is_ipv6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(storage_.data())->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(storage_.data())->sin_port);
}

SocketAddress SocketAddress::with_port(std::uint16_t port) const {
    SocketAddress copy = *this;
    if (length_ == 0) return copy;
    if (is_ipv6()) {
        reinterpret_cast<sockaddr_in6*>(copy.storage_.data())->sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in*>(copy.storage_.data())->sin_port = htons(port);
    }
    return copy;
}

std::string SocketAddress::host_text() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (length_ == 0) return {};
    if (is_ipv6()) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(storage_.data())->sin6_addr, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(storage_.data())->sin_addr, text, sizeof text);
    }
    return text;
}

Result<std::vector<SocketAddress>> resolve_host(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        if (rc == EAI_SYSTEM) return error_from_errno(errno);
        const ErrorKind kind = rc == EAI_NONAME || rc == EAI_NODATA ? ErrorKind::NotFound : ErrorKind::Other;
        return Error(kind, resolver_error_text(rc));
    }
    std::vector<SocketAddress> out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6) out.emplace_back(a->ai_addr, a->ai_addrlen);
    }
    ::freeaddrinfo(found);
    if (out.empty()) return Error(ErrorKind::NotFound, "");
    return out;
}

bool is_ip_address_text(std::string_view host) {
    const std::string text(host);
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_), timeout_(other.timeout_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        timeout_ = other.timeout_;
        other.fd_ = -1;
    }
    return *this;
}

Result<TcpSocket> TcpSocket::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    // TLS libraries write to the socket with write(), and a peer that went
    // away would end the whole program with SIGPIPE; as an error the write
    // fails the one transfer. Started programs get the default back.
    static std::once_flag sigpipe_ignored;
    std::call_once(sigpipe_ignored, [] { ::signal(SIGPIPE, SIG_IGN); });
    const int family = address.is_ipv6() ? AF_INET6 : AF_INET;
    TcpSocket sock(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!sock.is_open()) return error_from_errno(errno);
    int rc = ::connect(sock.fd_, static_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
    if (rc != 0 && errno != EINPROGRESS) return error_from_errno(errno);
    if (rc != 0) {
        if (Status ready = poll_until(sock.fd_, POLLOUT, std::max(timeout, std::chrono::milliseconds(1))); !ready) {
            return std::move(ready).take_error();
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock.fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return error_from_errno(errno);
        if (err != 0) return error_from_errno(err);
    }
    const int flags = ::fcntl(sock.fd_, F_GETFL);
    if (flags < 0 || ::fcntl(sock.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return error_from_errno(errno);
    const int one = 1;
    ::setsockopt(sock.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return sock;
}

SocketAddress TcpSocket::peer_address() const {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return {};
    return SocketAddress(&storage, len);
}

Status TcpSocket::wait_for(short events) const {
    if (fd_ < 0) return error_from_errno(ENOTCONN);
    return poll_until(fd_, events, timeout_);
}

Status TcpSocket::wait_readable() const { return wait_for(POLLIN); }
Status TcpSocket::wait_writable() const { return wait_for(POLLOUT); }

Status TcpSocket::set_nonblocking() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return error_from_errno(errno);
    return {};
}

Status TcpSocket::set_timeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        return error_from_errno(errno);
    }
    return {};
}

Result<std::size_t> TcpSocket::read(void* buffer, std::size_t length) {
    if (fd_ < 0) return error_from_errno(ENOTCONN);
    if (Status ready = wait_readable(); !ready) return std::move(ready).take_error();
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, length, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return is_time_out(errno) ? timed_out() : server_error_from_errno(errno);
    }
}

Result<std::size_t> TcpSocket::write(const void* data, std::size_t length) {
    if (fd_ < 0) return error_from_errno(ENOTCONN);
    if (Status ready = wait_writable(); !ready) return std::move(ready).take_error();
    for (;;) {
        // What fits now: a full send buffer is waited for above, where the
        // interrupt is heard.
        const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && is_time_out(errno)) {
            if (Status ready = wait_writable(); !ready) return std::move(ready).take_error();
            continue;
        }
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return is_time_out(errno) ? timed_out() : server_error_from_errno(errno);
    }
}

Status TcpSocket::write_all(std::string_view data) {
    while (!data.empty()) {
        auto n = write(data.data(), data.size());
        if (!n) return std::move(n).take_error();
        data.remove_prefix(*n);
    }
    return {};
}

bool TcpSocket::readable_now() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void TcpSocket::shutdown_write() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void TcpSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace varnwick::platform
