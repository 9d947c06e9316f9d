#pragma once
// The UDP socket a C64 Ultimate stream arrives on: bound to the interface
// that reaches the device (or to any address with a multicast group joined),
// with a large receive buffer and a short receive time-out so that the
// receive loops see their stop flag often.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

enum class StreamKind : std::uint8_t { Video, Audio };

// "video" or "audio": part of the device's request paths and of error texts.
std::string_view stream_kind_text(StreamKind kind);

// IPv4 addresses in host byte order.
struct StreamSocket {
    int fd = -1;
    std::uint32_t device_address = 0;
    std::uint32_t announced_address = 0;
    std::uint16_t port = 0;
};

// The group a multicast stream of this local port is sent to: 239.255.X.Y.
std::uint32_t stream_multicast_group(std::uint16_t port);
bool stream_address_is_multicast(std::uint32_t address);
std::string stream_address_text(std::uint32_t address);

inline constexpr int kStreamReceiveTimeoutMs = 60;

Result<StreamSocket, Message> stream_socket_open(std::string_view device_host, StreamKind kind, bool multicast);

}  // namespace varnwick
