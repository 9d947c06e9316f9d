/*
 * Opens the UDP socket on which one of the device's streams arrives. The host name is resolved to
 * an IPv4 address, the local address that leads to it is looked up, and the socket is bound to a
 * port picked by the system. For multicast, that port also determines the group to join, so
 * binding comes first. Addresses are kept in host byte order and converted where they enter or
 * leave a socket structure.
 */
#include "infra/live/stream_socket.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix_error.hpp"

namespace varnwick {

namespace {

// The stream's name inside a sentence.
Message stream_kind_word(StreamKind kind) { return kind == StreamKind::Video ? msg("video") : msg("audio"); }

// Takes the error number as a value, since later system calls may overwrite errno.
Message open_error(StreamKind kind, int err) {
    return msg("Cannot open the local Ultimate {} receiver: {}", stream_kind_word(kind),
               platform::error_from_errno(err).message);
}

// Rejects zero, the broadcast address and multicast groups. Refusing zero also lets the caller use
// 0 for "none found".
bool usable_device_address(std::uint32_t a) {
    return a != 0 && a != 0xFFFFFFFFu && !stream_address_is_multicast(a);
}

// Closes the descriptor on every early return. release() hands it over and leaves -1, so the
// destructor then closes nothing.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The address the system would send from to reach the device; connecting a
// datagram socket sends nothing.
Result<std::uint32_t, int> local_address_towards(std::uint32_t device) {
    // Failures return the errno value itself, copied before the closer's close() can change it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    FdCloser closer(fd);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return errno;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Nothing is sent to this port; connecting only makes the system choose a route.
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(device);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return errno;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // After connecting, the wildcard address of the bind has been replaced by the actual local
    // one.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return errno;
    return ntohl(local.sin_addr.s_addr);
}

}  // namespace

std::string_view stream_kind_text(StreamKind kind) { return kind == StreamKind::Video ? "video" : "audio"; }

// Spreads ports over groups: the port's low byte becomes the last octet and its high byte,
// shifted, the third. Port 50000 is 195 * 256 + 80 and gives 196 and 80.
std::uint32_t stream_multicast_group(std::uint16_t port) {
    const std::uint32_t high = port >> 8;
    // Keeps the third octet within 1 to 253. High bytes 0 to 252 move up by one, while 253, 254
    // and 255 wrap round to 1, 2 and 3, so those share groups with 0, 1 and 2.
    const std::uint32_t x = (high < 0xFD ? high + 1 : high + 4) & 0xFF;
    return (239u << 24) | (255u << 16) | (x << 8) | (port & 0xFFu);
}

// The IPv4 multicast range is recognised by its first octet, 224 to 239.
bool stream_address_is_multicast(std::uint32_t address) {
    const std::uint32_t first = address >> 24;
    return first >= 224 && first <= 239;
}

std::string stream_address_text(std::uint32_t a) {
    return fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

Result<StreamSocket, Message> stream_socket_open(std::string_view device_host, StreamKind kind, bool multicast) {
    const std::string host(device_host);
    addrinfo hints{};
    // All address families are asked for and filtered below, so a host with only IPv6 addresses
    // gets the message about IPv4 instead of a resolver error.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), "80", &hints, &found); rc != 0) {
        // errno is meaningful only for EAI_SYSTEM; other codes have their own text.
        Message why = rc == EAI_SYSTEM ? platform::error_from_errno(errno).message : Message::outside(::gai_strerror(rc));
        return msg("Cannot resolve the Ultimate for {}: {}", stream_kind_word(kind), std::move(why));
    }
    std::uint32_t device = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        const auto candidate = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        if (usable_device_address(candidate)) {
            device = candidate;
            break;
        }
    }
    ::freeaddrinfo(found);
    if (device == 0) return msg("The Ultimate {} stream requires an IPv4 device address.", stream_kind_word(kind));

    auto local = local_address_towards(device);
    if (!local) return open_error(kind, local.error());

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return open_error(kind, errno);
    FdCloser closer(fd);
    sockaddr_in bind_to{};
    bind_to.sin_family = AF_INET;
    // A multicast socket is bound to the wildcard address, as one bound to the unicast address may
    // not receive datagrams sent to the group. The port is left at zero so that the system picks a
    // free one.
    bind_to.sin_addr.s_addr = htonl(multicast ? INADDR_ANY : *local);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0) return open_error(kind, errno);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return open_error(kind, errno);
    const std::uint16_t port = ntohs(bound.sin_port);

    std::uint32_t announced = *local;
    if (multicast) {
        announced = stream_multicast_group(port);
        ip_mreq join{};
        join.imr_multiaddr.s_addr = htonl(announced);
        // Joins on the interface that leads to the device; the system's default could be another
        // network.
        join.imr_interface.s_addr = htonl(*local);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return open_error(kind, errno);
    }
    // A refused size leaves the system's own; bursts may then cost pictures.
    const int buffer = 1 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The microseconds field must stay below one million, so the constant must be under 1000
    // milliseconds.
    timeval timeout{0, kStreamReceiveTimeoutMs * 1000};
    // Unlike the buffer size this is required: without a timeout, a receive on a silent stream
    // would block indefinitely.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return open_error(kind, errno);
    return StreamSocket{closer.release(), device, announced, port};
}

}  // namespace varnwick
