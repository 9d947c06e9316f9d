#pragma once
// A Cancel for the SMB client's blocking calls. The client library waits on
// its connections by itself and cannot be told to stop, so a call made
// inside an interrupt scope (platform/tcp_socket.hpp) is watched from a
// thread of this module ("varnwick-smbw"): when the scope says to give up
// and the call is still waiting a moment later (a live server answers at
// once, and its connection then serves the clean-up), the sockets of the
// call's connection are shut down under it and the call fails at once; the
// library connects anew on the next call.
//
// The library opens its connections itself, so which sockets a client
// context holds is learned from this process's TCP connections to the
// server's port, looked at before and after a call that connects; such
// calls go one at a time, so that a new socket is always the connecting
// call's own.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace varnwick::platform {

struct SmbSocket {
    int fd = -1;
    ino_t inode = 0;  // tells the socket from a later one under the same number
};

// The sockets one client context holds, per server port.
class SmbContextSockets {
public:
    // Whether a socket of the context to the port is known and still open.
    bool connected_to(std::uint16_t port);
    void add(std::uint16_t port, const std::vector<SmbSocket>& sockets);
    void shut_down(std::uint16_t port);

private:
    std::mutex mutex_;
    std::map<std::uint16_t, std::vector<SmbSocket>> by_port_;
};

// Watches one call of a context to the server on `port` while it lives.
class SmbCallWatch {
public:
    SmbCallWatch(std::shared_ptr<SmbContextSockets> sockets, std::uint16_t port);
    ~SmbCallWatch();
    SmbCallWatch(const SmbCallWatch&) = delete;
    SmbCallWatch& operator=(const SmbCallWatch&) = delete;

    // The context had no open connection to the port: this call makes one.
    bool connecting() const { return connecting_; }

    struct Watched;

private:
    std::shared_ptr<SmbContextSockets> sockets_;
    std::uint16_t port_;
    bool connecting_;
    std::unique_lock<std::mutex> one_connect_at_a_time_;
    std::vector<SmbSocket> before_;  // the process's sockets to the port before a connecting call
    std::unique_ptr<Watched> watched_;
};

}  // namespace varnwick::platform
