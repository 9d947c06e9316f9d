#pragma once
// Outgoing TCP connections for the network clients: name resolution, connect
// with a time-out, and blocking reads and writes that give up after a
// time-out instead of hanging on a peer that stopped answering.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

// One resolved address (IPv4 or IPv6) with its port.
class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(const void* sockaddr, std::size_t length);

    const void* data() const { return storage_.data(); }
    std::size_t size() const { return length_; }
    bool is_ipv6() const;
    std::uint16_t port() const;
    SocketAddress with_port(std::uint16_t port) const;
    // "127.0.0.1" or "::1", without the port.
    std::string host_text() const;

private:
    std::vector<unsigned char> storage_;
    std::size_t length_ = 0;
};

// The addresses of a host, in the resolver's order. The error text is the
// resolver's own description; an answer without any address is NotFound.
Result<std::vector<SocketAddress>> resolve_host(const std::string& host, std::uint16_t port);

// True when the text is an IPv4 or IPv6 address rather than a name.
bool is_ip_address_text(std::string_view host);

// While one lives, every blocking wait of a socket on this thread (connect,
// read, write) gives up with an Interrupted error within a twentieth of a
// second of `interrupted` answering true: a job's Cancel reaches a socket that waits
// on a silent server. Scopes nest; the innermost one is asked.
class SocketInterruptScope {
public:
    explicit SocketInterruptScope(std::function<bool()> interrupted);
    ~SocketInterruptScope();
    SocketInterruptScope(const SocketInterruptScope&) = delete;
    SocketInterruptScope& operator=(const SocketInterruptScope&) = delete;

    std::uint64_t serial() const { return serial_; }

private:
    std::function<bool()> interrupted_;
    SocketInterruptScope* outer_;
    std::uint64_t serial_;
};

// Whether this thread's innermost interrupt scope says to give up now; false
// without a scope. For waits on connections this layer does not drive (a
// reply another thread receives, a library's own sockets).
bool socket_wait_interrupted();
// A copy of that scope's question, for a watcher on another thread (the
// scopes' functions read only shared flags and clocks); empty without one.
std::function<bool()> socket_interrupt_of_this_thread();
// Which scope is this thread's innermost: a number no other scope of the
// process had; 0 without one.
std::uint64_t socket_interrupt_scope_serial();

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // TimedOut when the peer did not accept within `timeout`.
    static Result<TcpSocket> connect(const SocketAddress& address, std::chrono::milliseconds timeout);

    bool is_open() const { return fd_ >= 0; }
    // For libraries that drive the socket themselves (TLS).
    int native_handle() const { return fd_; }
    // Such a library's reads and writes then never block: it says what it
    // needs, and the caller waits with wait_readable or wait_writable, where
    // the time-out and the interrupt are heard. The reads and writes of this
    // class wait first themselves and work either way.
    Status set_nonblocking();
    SocketAddress peer_address() const;

    // Every later read and write fails with TimedOut when it waited longer.
    Status set_timeout(std::chrono::milliseconds timeout);
    // Waits until the socket can be read (or written) at once: TimedOut after
    // the time-out, Interrupted when the thread's interrupt scope says so.
    Status wait_readable() const;
    Status wait_writable() const;

    // Some bytes, or 0 when the peer closed its side.
    Result<std::size_t> read(void* buffer, std::size_t length);
    // Some bytes (at least one).
    Result<std::size_t> write(const void* data, std::size_t length);
    Status write_all(std::string_view data);

    // True when something can be read at once: data, or the peer's close.
    bool readable_now() const;

    // Tells the peer that nothing more will be sent.
    void shutdown_write();
    void close();

private:
    explicit TcpSocket(int fd) : fd_(fd) {}
    Status wait_for(short events) const;
    int fd_ = -1;
    std::chrono::milliseconds timeout_{0};  // 0: no limit
};

}  // namespace varnwick::platform
